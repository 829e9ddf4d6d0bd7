#include "api/AuditLog.h"

#include "infra/file/ReadFile.h"

#include <QFile>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <chrono>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// The files hold request history: each is private to the user. The live file is created 0600
// before the sink opens it (at start and after each rotation, which renames the live file
// away and makes a new one), and any file already there is narrowed to 0600.
void createPrivate(const std::string& path) { infra::prepareLogFile(QFile::decodeName(path.c_str())); }

}  // namespace

AuditLog::AuditLog(const std::string& path, size_t maxFileSize, size_t maxFiles) {
  for (size_t i = 1; i <= maxFiles; ++i) {
    const std::string rotated = spdlog::sinks::rotating_file_sink_mt::calc_filename(path, i);
    ::chmod(rotated.c_str(), 0600);  // files kept from before, whatever made them
  }
  createPrivate(path);
  spdlog::file_event_handlers handlers;
  handlers.before_open = [](const spdlog::filename_t& file) { createPrivate(file); };
  handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fchmod(::fileno(file), 0600); };
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, maxFileSize, maxFiles, false, handlers);
  sink->set_formatter(
      std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d %H:%M:%S.%e] %v", spdlog::pattern_time_type::local));
  m_sink = sink;
  m_thread = std::thread([this] { run(); });
}

AuditLog::~AuditLog() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void AuditLog::write(std::string line) {
  std::unique_lock lock(m_mutex);
  m_written.wait(lock, [&] { return m_queue.size() < kQueueCap || m_stop; });
  m_queue.push_back({spdlog::log_clock::now(), std::move(line)});
  ++m_queued;
  if (m_queue.size() == kBatchWake) m_wake.notify_one();
}

void AuditLog::flush() {
  std::unique_lock lock(m_mutex);
  const unsigned long long target = m_queued;
  m_flushAsked = true;
  m_wake.notify_one();
  m_written.wait(lock, [&] { return m_done >= target; });
}

void AuditLog::run() {
  std::vector<Entry> batch;
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait_for(lock, std::chrono::milliseconds(50),
                    [&] { return m_stop || m_flushAsked || m_queue.size() >= kBatchWake; });
    batch.swap(m_queue);
    const bool stop = m_stop;
    m_flushAsked = false;
    lock.unlock();
    m_written.notify_all();  // room in the queue again
    for (const Entry& e : batch) {
      spdlog::details::log_msg msg(e.time, spdlog::source_loc{}, "audit", spdlog::level::info, e.line);
      try {
        m_sink->log(msg);
      } catch (const std::exception&) {
        // A failing disk must not end the writer; the lines are lost only while it fails.
      }
    }
    if (!batch.empty()) {
      try {
        m_sink->flush();
      } catch (const std::exception&) {
      }
    }
    const size_t written = batch.size();
    batch.clear();
    lock.lock();
    m_done += written;
    m_written.notify_all();
    if (stop && m_queue.empty()) return;
  }
}

}  // namespace tessaly
