#include "infra/log/Log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <QDir>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace infra {
namespace {

std::unique_ptr<spdlog::formatter> makeFormatter() {
  return std::make_unique<spdlog::pattern_formatter>(Log::kPattern, spdlog::pattern_time_type::local, "\r\n");
}

// Log files hold history: owner-only, and never inherited by the engine processes we start.
spdlog::file_event_handlers privateFileHandlers() {
  spdlog::file_event_handlers handlers;
  handlers.before_open = [](const spdlog::filename_t& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  };
  handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
    const int fd = ::fileno(file);
    ::fchmod(fd, 0600);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  };
  return handlers;
}

}  // namespace

bool Log::init(const QString& logDir) {
  spdlog::set_formatter(makeFormatter());
  spdlog::set_level(spdlog::level::trace);
  spdlog::drop(kLoggerName);
  spdlog::drop(kDebugLoggerName);

  QDir().mkpath(logDir);
  ::chmod(QFile::encodeName(logDir).constData(), 0700);
  const QString path = logDir + QDir::separator() + QString::fromLatin1(kFileBaseName);

  bool ok = true;
  std::string failure;
  std::shared_ptr<spdlog::sinks::sink> fileSink;
  try {
    fileSink = std::make_shared<spdlog::sinks::daily_file_sink_mt>(QFile::encodeName(path).toStdString(), 0, 0, false,
                                                                   0, privateFileHandlers());
  } catch (const spdlog::spdlog_ex& e) {
    ok = false;
    failure = e.what();
    fileSink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  }
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::move(fileSink));
  logger->set_formatter(makeFormatter());
  logger->set_level(spdlog::level::trace);
  // Warnings and errors reach the file at once; the rest within a second (flush_every below).
  logger->flush_on(spdlog::level::warn);
  spdlog::register_logger(logger);

  // The debugger-output logger is the library's default; on Linux its output is standard error.
  // The program itself writes only through the file logger.
  auto debugLogger =
      std::make_shared<spdlog::logger>(kDebugLoggerName, std::make_shared<spdlog::sinks::stderr_sink_mt>());
  debugLogger->set_formatter(makeFormatter());
  debugLogger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(debugLogger);

  spdlog::flush_every(std::chrono::seconds(1));
  m_logger = std::move(logger);

  TESSALY_LOG_TO(this, spdlog::level::info, "init log:{}", 2);
  if (!ok)
    TESSALY_LOG_TO(this, spdlog::level::err, "cannot open log file {}: {}; logging to standard error", path, failure);
  return ok;
}

}  // namespace infra
