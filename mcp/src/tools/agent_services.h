#pragma once
// The agent services record: one shared handle to the workflow store, the memory store and the
// trust engine, with the lock of policy changes. Start-up builds it once; every handler object
// and the emergency-stop task share the same objects.

#include <filesystem>
#include <memory>
#include <mutex>

namespace tessaly::mcp {

namespace workflow {
class WorkflowStore;
}
namespace memory {
class MemoryStore;
}
namespace trust {
class TrustEngine;
}

struct AgentServices {
  std::shared_ptr<workflow::WorkflowStore> workflows;
  std::shared_ptr<memory::MemoryStore> memory;
  std::shared_ptr<trust::TrustEngine> trust;
};

// The per-user ".tessaly" folder: $HOME/.tessaly, or ./.tessaly when HOME is not set.
std::filesystem::path default_tessaly_dir();

}  // namespace tessaly::mcp
