// Opening the three stores at start-up. Kept apart from the rest of start-up so that it is the
// one place that knows the stores' types.
#include "main/startup.h"

#include "memory/memory_store.h"
#include "trust/trust_engine.h"
#include "workflow/workflow_store.h"

namespace tessaly::mcp {

common::Result<AgentServices> open_agent_services(const std::filesystem::path& tessaly_dir) {
  AgentServices agent;
  auto memory_store = memory::MemoryStore::open(tessaly_dir);
  if (!memory_store) return common::Error{"Failed to init memory store: " + memory_store.error()};
  auto workflow_store = workflow::WorkflowStore::open(tessaly_dir);
  if (!workflow_store) return common::Error{"Failed to init workflow store: " + workflow_store.error()};
  auto trust_engine = trust::TrustEngine::open(tessaly_dir);
  if (!trust_engine) return common::Error{"Failed to init trust engine: " + trust_engine.error()};
  // Old history is pruned, and the keyword index kept, on the store's own threads: start-up and
  // serving do not wait for them.
  memory_store.value()->start_pruning(90);
  memory_store.value()->start_search_indexing();
  agent.memory = std::move(memory_store.value());
  agent.workflows = std::move(workflow_store.value());
  agent.trust = std::move(trust_engine.value());
  return agent;
}

void mirror_emergency_stop(const AgentServices& agent, bool active, const std::string& reason) {
  if (!agent.trust) return;
  if (active) {
    agent.trust->activate_emergency_stop(reason);
  } else {
    agent.trust->deactivate_emergency_stop();
  }
}

}  // namespace tessaly::mcp
