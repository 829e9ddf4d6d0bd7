#pragma once
// The host stand-in as a service: two Unix-domain sockets, "<base>_in" (the application writes,
// the service reads) and "<base>_out" (the service writes), in the user's runtime folder. One
// application at a time: "_in" is accepted first, then "_out"; a connection to "_in" that ends
// before "_out" is connected is a probe and is dropped. Peers of another user are refused.

#include <string>

#include "behaviour.h"

namespace tessaly::sim {

struct ServiceOptions {
  std::string socketDir;  // default: $XDG_RUNTIME_DIR, else /tmp/runtime-<user>
  std::string baseName;   // default: "tessaly_host_" + ($XDG_SESSION_ID or the uid)
  long maxSessions = -1;  // end after this many served sessions (-1: never)
  std::string configDir;  // where the host keeps its device ID
};

std::string defaultSocketDir();
std::string defaultBaseName();

// Serves until a stop signal; returns the exit code.
int runHostService(const ServiceOptions& options, const Behaviour& behaviour);

}  // namespace tessaly::sim
