// tessaly_client: the client engine stand-in, serving the framed protocol on its standard input
// and output and writing each connection's video frames into shared memory.
#include "engine.h"

int main() {
  using namespace tessaly::sim;
  const Behaviour behaviour = Behaviour::fromEnvironment();
  installSignalHandlers(behaviour);
  applyStartBehaviour(behaviour, "tessaly_client");
  Engine engine(Role::Client, behaviour, 0, 1);
  return engine.run();
}
