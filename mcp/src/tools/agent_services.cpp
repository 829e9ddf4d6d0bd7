#include "tools/agent_services.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdlib>

namespace tessaly::mcp {

struct StoreThread::Impl {
  boost::asio::thread_pool pool{1};
};

StoreThread::StoreThread() : impl_(std::make_unique<Impl>()) {}

StoreThread::~StoreThread() { impl_->pool.join(); }

void StoreThread::post_task(std::unique_ptr<TaskBase> task) {
  boost::asio::post(impl_->pool, [task = std::move(task)] { task->run(); });
}

std::filesystem::path default_tessaly_dir() {
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".tessaly";
}

}  // namespace tessaly::mcp
