// tessaly_client: the client engine stand-in, serving the framed protocol on its standard input
// and output, reaching hosts through the rendezvous folder and writing each connection's video
// frames into shared memory.
#include "client_side.h"
#include "engine.h"
#include "video_segment.h"

int main() {
  using namespace tessaly::sim;
  const Behaviour behaviour = Behaviour::fromEnvironment();
  installSignalHandlers(behaviour);
  applyStartBehaviour(behaviour, "tessaly_client");
  removeOrphanSegments();  // of earlier stand-ins that were killed
  Engine engine(Role::Client, behaviour, 0, 1);
  ClientSide client(engine);
  return engine.run();
}
