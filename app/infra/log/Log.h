#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <spdlog/spdlog.h>
#include <fmt/format.h>

#include <memory>
#include <string_view>

#include "infra/base/Singleton.h"

// Qt texts in log statements: LOG_INFO("opened {}", path) with a QString prints its UTF-8 form.
template <>
struct fmt::formatter<QString> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const QString& s, Context& ctx) const {
    const QByteArray utf8 = s.toUtf8();
    return fmt::formatter<std::string_view>::format(std::string_view(utf8.constData(), size_t(utf8.size())), ctx);
  }
};

template <>
struct fmt::formatter<QByteArray> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const QByteArray& s, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(std::string_view(s.constData(), size_t(s.size())), ctx);
  }
};

template <>
struct fmt::formatter<QStringView> : fmt::formatter<QString> {
  template <typename Context>
  auto format(QStringView s, Context& ctx) const {
    return fmt::formatter<QString>::format(s.toString(), ctx);
  }
};

namespace infra {

// An outside value (a peer's text) for a log line: at most maxChars characters, the rest named by
// its length. Control characters are escaped by the logger itself.
QString bounded(const QString& value, qsizetype maxChars = 200);
// The first `maxChars` characters of `value` (all of it when shorter), never half of a surrogate pair.
QString cutText(const QString& value, qsizetype maxChars);

// The application's one logger: a daily file "app_<yyyy-MM-dd>.log" in the log folder, written
// from the GUI thread and from worker threads. Before init() the logger is empty and every log
// statement is dropped without evaluating its arguments.
class Log : public base::Singleton<Log> {
public:
  // Line layout of every log line (local time, lines end with CR LF).
  static constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%n] [%P] [%t] [%l] [%s:%#] %v";
  static constexpr const char* kLoggerName = "app";
  static constexpr const char* kDebugLoggerName = "windebug_logger";
  static constexpr const char* kFileBaseName = "app.log";
  // Every line's message is cut to this many bytes, and a day's file stops growing (but for one
  // line that says so) at this size.
  static constexpr size_t kMaxMessageBytes = 8192;
  static constexpr qint64 kMaxDailyBytes = 256ll * 1024 * 1024;
  // Lines below warnings may use this percentage of a day's bound; the rest is kept for warnings
  // and errors.
  static constexpr qint64 kInfoShare = 75;

  Log() = default;

  // Sets up the file logger in logDir (created 0700 when missing; files 0600). When the file
  // cannot be opened the logger writes to standard error instead, so that the program keeps
  // running and its lines stay visible; the result is then false.
  // Control characters (C0, DEL, C1, the Unicode line separators) in a message are written as
  // \uXXXX, so that no logged value can break a line or forge one.
  bool init(const QString& logDir);
  // The same with another daily size bound (tests).
  bool init(const QString& logDir, qint64 maxDailyBytes);

  // A copy of the logger, so that a statement keeps it alive while it writes; empty before init().
  std::shared_ptr<spdlog::logger> logger() const { return m_logger; }

private:
  std::shared_ptr<spdlog::logger> m_logger;
};

}  // namespace infra

// Writes one line through the given Log service, with the caller's file, line and function.
#define TESSALY_LOG_TO(service, level, ...)                                                                   \
  do {                                                                                                        \
    if (auto tessaly_logger_ = (service)->logger())                                                           \
      tessaly_logger_->log(spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, level, \
                           __VA_ARGS__);                                                                      \
  } while (false)

#define TESSALY_LOG(level, ...) TESSALY_LOG_TO(::infra::Log::instance(), level, __VA_ARGS__)

// The statements the application uses: fmt-style format string and arguments.
#define LOG_TRACE(...) TESSALY_LOG(spdlog::level::trace, __VA_ARGS__)
#define LOG_DEBUG(...) TESSALY_LOG(spdlog::level::debug, __VA_ARGS__)
#define LOG_INFO(...) TESSALY_LOG(spdlog::level::info, __VA_ARGS__)
#define LOG_WARN(...) TESSALY_LOG(spdlog::level::warn, __VA_ARGS__)
#define LOG_ERROR(...) TESSALY_LOG(spdlog::level::err, __VA_ARGS__)
#define LOG_CRITICAL(...) TESSALY_LOG(spdlog::level::critical, __VA_ARGS__)
