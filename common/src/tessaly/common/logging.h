#pragma once
// Structured logging of the companion programs: one line per event on standard error
// (time, level, target, message); standard output carries protocol data only.
//
// The filter is a list of comma-separated directives, each a level ("error", "warn", "info",
// "debug", "trace", "off") or "<target>=<level>". A target directive matches its own target and
// every target below it ("tessaly_mcp" matches "tessaly_mcp::ws_client"); the longest match wins,
// a bare level sets the default. Colours unless NO_COLOR is set to a non-empty value.

#include <spdlog/spdlog.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::common {

inline constexpr const char* kLogFilterEnv = "TESSALY_LOG";

struct LogFilter {
  spdlog::level::level_enum default_level = spdlog::level::err;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;
  std::vector<std::string> rejected;  // directives that did not parse

  // parse("") gives the fallback level only; invalid directives are collected in rejected.
  static LogFilter parse(std::string_view text, spdlog::level::level_enum fallback = spdlog::level::err);
  spdlog::level::level_enum level_for(std::string_view target) const;
};

// Installs the process-wide filter. Rejected directives are reported on standard error.
void init_logging(const LogFilter& filter);

// Reads the filter from TESSALY_LOG (or the default text when unset or empty) and installs it.
void init_logging_from_env(std::string_view default_filter, spdlog::level::level_enum fallback = spdlog::level::err);

// The logger of one target; created on first use with the installed filter.
std::shared_ptr<spdlog::logger> logger(const std::string& target);

// A message as its log line shows it: one line whatever it holds. Its texts come from outside
// too (paths, names, whole requests), so control characters (C0, DEL and C1; a tab stays), the
// line and paragraph separators and the direction controls are written escaped (\n, \r, \x1b,
// \u009b, \u2028, \u202e), and a message past kMaxLogMessageBytes is cut there at a character
// boundary, with "..." after it.
inline constexpr std::size_t kMaxLogMessageBytes = 16 * 1024;
std::string log_message_text(std::string_view message);

// Writes a line (its newline included) to standard error the way the log does: never waiting for
// a reader that has stopped reading; the line is dropped, and counted in the next one, instead.
void write_stderr(std::string_view line);

}  // namespace tessaly::common
