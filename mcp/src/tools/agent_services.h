#pragma once
// The agent services record: one shared handle to the workflow store, the memory store and the
// trust engine, with the lock of policy changes and the thread that runs the stores' work.
// Start-up builds it once; every handler object and the emergency-stop task share the same objects.

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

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

// One thread that runs tasks one at a time, in the order they were given. Its destruction waits
// for the tasks given (the rows of the last calls are written).
class StoreThread {
 public:
  StoreThread();
  ~StoreThread();
  StoreThread(const StoreThread&) = delete;
  StoreThread& operator=(const StoreThread&) = delete;

  template <class F>
  void post(F f) {
    post_task(std::make_unique<Task<F>>(std::move(f)));
  }

 private:
  struct TaskBase {
    virtual ~TaskBase() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Task final : TaskBase {
    explicit Task(F f) : f(std::move(f)) {}
    void run() override { f(); }
    F f;
  };
  void post_task(std::unique_ptr<TaskBase> task);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct AgentServices {
  std::shared_ptr<workflow::WorkflowStore> workflows;
  std::shared_ptr<memory::MemoryStore> memory;
  std::shared_ptr<trust::TrustEngine> trust;
  // The thread that runs the tool calls' store work (statements, commits, waits for the history
  // writer), one task at a time in the order given: the I/O thread, which reads every request
  // and answers the emergency stop, never waits for a disk or a long search.
  std::shared_ptr<StoreThread> store_thread = std::make_shared<StoreThread>();
};

// The per-user ".tessaly" folder: $HOME/.tessaly, or .tessaly in the working folder (as a full
// path) when HOME is not set.
std::filesystem::path default_tessaly_dir();

}  // namespace tessaly::mcp
