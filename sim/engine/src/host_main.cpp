// tessaly_host: the host engine stand-in. Without options it serves the framed protocol on its
// standard input and output; with --service it serves the host service's socket pair. Either
// way it shows connected clients a synthetic desktop that it draws offscreen.
#include <cstdlib>
#include <cstring>
#include <string>

#include <QGuiApplication>

#include "engine.h"
#include "host_side.h"
#include "service.h"

int main(int argc, char** argv) {
  using namespace tessaly::sim;
  const Behaviour behaviour = Behaviour::fromEnvironment();
  ServiceOptions service;
  bool asService = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* prefix) { return arg.substr(std::strlen(prefix)); };
    if (arg == "--service")
      asService = true;
    else if (arg.rfind("--socket-dir=", 0) == 0)
      service.socketDir = value("--socket-dir=");
    else if (arg.rfind("--base-name=", 0) == 0)
      service.baseName = value("--base-name=");
    else if (arg.rfind("--max-sessions=", 0) == 0)
      service.maxSessions = std::stol(value("--max-sessions="));
    else if (arg.rfind("--config-dir=", 0) == 0)
      service.configDir = value("--config-dir=");
    // --log-dir= is accepted and not needed by the stand-in.
  }
  installSignalHandlers(behaviour);
  applyStartBehaviour(behaviour, "tessaly_host");
  // Fonts for the desktop need a GUI application; no display is used.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  if (asService) return runHostService(service, behaviour);
  Engine engine(Role::Host, behaviour, 0, 1);
  HostSide host(engine, service.configDir);
  return engine.run();
}
