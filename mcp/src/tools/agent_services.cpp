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
  if (home && *home) return std::filesystem::path(home) / ".tessaly";
  // The working folder, named in full so that the texts that name the stores' files say where
  // they are (the stores refuse a folder there that is another user's).
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  return (ec ? std::filesystem::path(".") : here) / ".tessaly";
}

}  // namespace tessaly::mcp
