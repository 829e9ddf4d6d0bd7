/*
 * Builds the announcement events as JSON objects, told apart by their type member.
 */
#include "capability_reporter.h"

namespace tessaly::skill_host::capability_reporter {

json capabilities_ready(const std::vector<json>& tools) {
  // The explicit json(...) makes the list an array, so no tools gives an empty array.
  return {{"tools", json(tools)}, {"type", "capabilitiesReady"}};
}

json capabilities_changed(const std::vector<json>& added, const std::vector<json>& removed) {
  return {{"added", json(added)}, {"removed", json(removed)}, {"type", "capabilitiesChanged"}};
}

json skill_load_failed(const LoadFailure& failure) {
  json event = {{"reason", failure.reason}, {"skill", failure.skill}, {"type", "skillLoadFailed"}};
  // The missing member is left out when empty, so readers must treat it as optional.
  if (!failure.missing.empty()) event["missing"] = failure.missing;
  return event;
}

}  // namespace tessaly::skill_host::capability_reporter
