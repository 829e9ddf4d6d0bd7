#include "tools/agent_services.h"

#include <cstdlib>

namespace tessaly::mcp {

std::filesystem::path default_tessaly_dir() {
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".tessaly";
}

}  // namespace tessaly::mcp
