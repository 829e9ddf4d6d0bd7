#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/common.h>

namespace spdlog::sinks {
class sink;
}

namespace tessaly {

// The audit file "tessaly_audit.log" (rotating at 10 MiB, five older files kept), written by a
// thread of its own: a request only appends its line to a queue, and the writer takes the
// queue in batches, every 50 ms or sooner when it fills, so no reply ever waits for the disk
// and no request pays a thread wake-up. Lines are never dropped: when the disk stalls and the
// queue reaches its cap, the writer becomes the bottleneck.
class AuditLog {
public:
  static constexpr size_t kBatchWake = 4096;
  static constexpr size_t kQueueCap = 200000;

  // Opens (creates 0600) the file; throws spdlog::spdlog_ex when it cannot be opened.
  AuditLog(const std::string& path, size_t maxFileSize, size_t maxFiles);
  ~AuditLog();
  AuditLog(const AuditLog&) = delete;
  AuditLog& operator=(const AuditLog&) = delete;

  void write(std::string line);
  // Returns once every line written so far is in the file.
  void flush();

private:
  struct Entry {
    spdlog::log_clock::time_point time;
    std::string line;
  };
  void run();

  std::shared_ptr<spdlog::sinks::sink> m_sink;
  std::mutex m_mutex;
  std::condition_variable m_wake;     // the writer: work, flush or stop
  std::condition_variable m_written;  // writers waiting for room, flushers waiting for the file
  std::vector<Entry> m_queue;
  unsigned long long m_queued = 0;  // lines handed in so far
  unsigned long long m_done = 0;    // lines in the file so far
  bool m_flushAsked = false;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace tessaly
