#include "infra/log/Log.h"

#include "infra/file/ReadFile.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <QDir>
#include <QFileInfo>

#include <ctime>
#include <mutex>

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
  handlers.before_open = [](const spdlog::filename_t& name) { prepareLogFile(QFile::decodeName(name.c_str())); };
  handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
    const int fd = ::fileno(file);
    ::fchmod(fd, 0600);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  };
  return handlers;
}

// Between the logger and its file: escapes control characters in each message (as the audit
// log does: \uXXXX), cuts it to kMaxMessageBytes, and stops a day's file at its size bound with
// one line that says so, so that no peer can forge lines or fill the disk through the log. Lines
// below warnings stop earlier (at Log::kInfoShare of the bound, again with one line), so that
// however many of them a day brings, its warnings and errors are still written.
class GuardSink final : public spdlog::sinks::sink {
public:
  GuardSink(std::shared_ptr<spdlog::sinks::sink> inner, std::string basePath, qint64 maxDailyBytes)
      : m_inner(std::move(inner)), m_basePath(std::move(basePath)), m_maxDaily(maxDailyBytes) {}

  void log(const spdlog::details::log_msg& msg) override {
    std::string text = clean(std::string_view(msg.payload.data(), msg.payload.size()));
    std::lock_guard lock(m_mutex);
    if (!m_basePath.empty()) {
      const std::time_t t = spdlog::log_clock::to_time_t(msg.time);
      std::tm local{};
      ::localtime_r(&t, &local);
      const int day = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
      if (day != m_day) {
        m_day = day;
        m_full = false;
        m_infoFull = false;
        // A restart on the same day goes on from what the file already holds.
        const auto name = spdlog::sinks::daily_filename_calculator::calc_filename(m_basePath, local);
        m_written = QFileInfo(QFile::decodeName(QByteArray::fromStdString(name))).size();
      }
      if (m_full) return;
      const bool urgent = msg.level >= spdlog::level::warn;
      if (!urgent && m_infoFull) return;
      if (m_written + qint64(text.size()) + 200 > m_maxDaily) {
        m_full = true;
        text = "log size limit for today reached: further lines are dropped until tomorrow";
      } else if (!urgent && m_written + qint64(text.size()) + 200 > m_maxDaily / 100 * Log::kInfoShare) {
        m_infoFull = true;
        text =
            "log size limit for today's information lines reached: only warnings and errors are written until "
            "tomorrow";
      }
      m_written += qint64(text.size()) + 100;  // with the line's head
    }
    spdlog::details::log_msg copy(msg);
    copy.payload = spdlog::string_view_t(text.data(), text.size());
    m_inner->log(copy);
  }
  void flush() override { m_inner->flush(); }
  void set_pattern(const std::string& pattern) override { m_inner->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    m_inner->set_formatter(std::move(formatter));
  }

  // The code point of E2 b1 b2 when it is a line separator (U+2028, U+2029) or a bidirectional
  // embedding, override or isolate (U+202A-U+202E, U+2066-U+2069); 0 otherwise.
  static unsigned layoutMark(char b1, char b2) {
    const auto second = static_cast<unsigned char>(b1);
    const auto third = static_cast<unsigned char>(b2);
    if (second == 0x80 && third >= 0xA8 && third <= 0xAE) return 0x2000 + (third - 0x80);
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 0x2040 + (third - 0x80);
    return 0;
  }

  static std::string clean(std::string_view in) {
    std::string out;
    out.reserve(std::min(in.size(), Log::kMaxMessageBytes) + 16);
    const auto escape = [&](unsigned code) { out += fmt::format("\\u{:04x}", code); };
    size_t i = 0;
    for (; i < in.size() && out.size() < Log::kMaxMessageBytes; ++i) {
      const auto c = static_cast<unsigned char>(in[i]);
      if (c < 0x20 || c == 0x7F) {
        escape(c);
      } else if (c == 0xC2 && i + 1 < in.size() && static_cast<unsigned char>(in[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(in[i + 1]) <= 0x9F) {
        escape(static_cast<unsigned char>(in[++i]));  // C1 controls
      } else if (const unsigned mark = c == 0xE2 && i + 2 < in.size() ? layoutMark(in[i + 1], in[i + 2]) : 0) {
        escape(mark);  // the line separators, and the bidirectional controls that reorder what a reader sees
        i += 2;
      } else {
        out += char(c);
      }
    }
    if (i < in.size()) {
      // Not inside a character: back to the start of the last one.
      while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
      if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
      out += fmt::format("... [{} more bytes]", in.size() - i);
    }
    return out;
  }

private:
  std::shared_ptr<spdlog::sinks::sink> m_inner;
  std::string m_basePath;  // empty: no daily bound (standard error)
  qint64 m_maxDaily;
  std::mutex m_mutex;
  int m_day = -1;
  qint64 m_written = 0;
  bool m_full = false;
  bool m_infoFull = false;  // the share of the lines below warnings is used up
};

}  // namespace

QString cutText(const QString& value, qsizetype maxChars) {
  if (value.size() <= maxChars) return value;
  qsizetype cut = maxChars;
  if (cut > 0 && value.at(cut - 1).isHighSurrogate()) --cut;
  return value.left(cut);
}

QString bounded(const QString& value, qsizetype maxChars) {
  if (value.size() <= maxChars) return value;
  return cutText(value, maxChars) + QStringLiteral("... [%1 chars]").arg(value.size());
}

bool Log::init(const QString& logDir) { return init(logDir, kMaxDailyBytes); }

bool Log::init(const QString& logDir, qint64 maxDailyBytes) {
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
  const std::string basePath = QFile::encodeName(path).toStdString();
  try {
    fileSink = std::make_shared<GuardSink>(
        std::make_shared<spdlog::sinks::daily_file_sink_mt>(basePath, 0, 0, false, 0, privateFileHandlers()), basePath,
        maxDailyBytes);
  } catch (const spdlog::spdlog_ex& e) {
    ok = false;
    failure = e.what();
    fileSink = std::make_shared<GuardSink>(std::make_shared<spdlog::sinks::stderr_sink_mt>(), std::string(), 0);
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
