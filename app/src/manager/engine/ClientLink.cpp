#include "manager/engine/ClientLink.h"

#include "infra/log/Log.h"

namespace tessaly {

bool ClientLink::readyOrWarn(const char* warning) const {
  if (isReady()) return true;
  if (warning) LOG_WARN("{}", warning);
  return false;
}

}  // namespace tessaly
