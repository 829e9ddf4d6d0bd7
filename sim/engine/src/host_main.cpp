// tessaly_host: the host engine stand-in. Without options it serves the framed protocol on its
// standard input and output; with --service it serves the host service's socket pair.
#include <cstring>
#include <string>

#include "engine.h"
#include "service.h"

int main(int argc, char** argv) {
  using namespace tessaly::sim;
  const Behaviour behaviour = Behaviour::fromEnvironment();
  ServiceOptions service;
  bool asService = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* prefix) { return arg.substr(std::strlen(prefix)); };
    if (arg == "--service") asService = true;
    else if (arg.rfind("--socket-dir=", 0) == 0) service.socketDir = value("--socket-dir=");
    else if (arg.rfind("--base-name=", 0) == 0) service.baseName = value("--base-name=");
    else if (arg.rfind("--max-sessions=", 0) == 0) service.maxSessions = std::stol(value("--max-sessions="));
    // --log-dir= and --config-dir= are accepted and not needed by the stand-in.
  }
  installSignalHandlers(behaviour);
  applyStartBehaviour(behaviour, "tessaly_host");
  if (asService) return runHostService(service, behaviour);
  Engine engine(Role::Host, behaviour, 0, 1);
  return engine.run();
}
