#pragma once
// The events the skill host announces to the application.

#include "skill_registry.h"

#include <vector>

namespace tessaly::skill_host::capability_reporter {

json capabilities_ready(const std::vector<json>& tools);
json capabilities_changed(const std::vector<json>& added, const std::vector<json>& removed);
json skill_load_failed(const LoadFailure& failure);

}  // namespace tessaly::skill_host::capability_reporter
