// tessaly_client: the client engine stand-in, serving the framed protocol on its standard input
// and output, reaching hosts through the rendezvous folder and writing each connection's video
// frames into shared memory.
#include "client_side.h"
#include "engine.h"

int main() {
  using namespace tessaly::sim;
  const Behaviour behaviour = Behaviour::fromEnvironment();
  installSignalHandlers(behaviour);
  applyStartBehaviour(behaviour, "tessaly_client");
  Engine engine(Role::Client, behaviour, 0, 1);
  ClientSide client(engine);
  return engine.run();
}
