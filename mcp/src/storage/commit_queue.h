#pragma once
// Group commit for a store's writes: concurrent calls share one transaction and one commit.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace tessaly::mcp::storage {

// Group commit of the rows that several threads add at once: each caller queues its row and
// waits; the first caller that finds no write in progress writes every queued row, its own and
// those queued meanwhile, through write_all (one transaction, one commit), and the callers return
// once the commit that holds their row has ended. A caller alone writes its row itself at once,
// with no hand-over to another thread.
template <class Row>
class CommitQueue {
 public:
  template <class WriteAll>
  void submit(Row row, WriteAll&& write_all) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++queued_;
    rows_.push_back(std::move(row));
    while (written_ < ticket) {
      if (writing_) {
        done_.wait(lock);
        continue;
      }
      writing_ = true;
      std::vector<Row> batch;
      batch.swap(rows_);
      const std::uint64_t last = queued_;
      lock.unlock();
      try {
        write_all(batch);
      } catch (...) {
        lock.lock();
        writing_ = false;
        written_ = last;
        done_.notify_all();
        throw;
      }
      lock.lock();
      writing_ = false;
      written_ = last;
      done_.notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<Row> rows_;
  std::uint64_t queued_ = 0;
  std::uint64_t written_ = 0;
  bool writing_ = false;
};

}  // namespace tessaly::mcp::storage
