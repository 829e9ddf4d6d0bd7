#include "tessaly/common/logging.h"
#include "tessaly/common/unwaiting_output.h"
#include "tessaly/common/utf8.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace tessaly::common {

namespace {

struct State {
  std::mutex mutex;
  LogFilter filter;
  spdlog::sink_ptr sink;
};

State& state() {
  static State s;
  return s;
}

// Standard error written so that no line ever waits for its reader: a client that never reads
// the pipe it gave us as standard error would otherwise stop whichever thread logs next, the
// executor among them, for good (see UnwaitingOutput). A line the output cannot take now is
// dropped and counted, and the next line that goes out is preceded by how many were.
class StderrWriter {
 public:
  StderrWriter() : out_(unwaiting_output(STDERR_FILENO)) {}
  StderrWriter(const StderrWriter&) = delete;
  StderrWriter& operator=(const StderrWriter&) = delete;

  void write(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (!rest_.empty()) {
      const std::string rest = std::exchange(rest_, {});
      if (!put(rest) || !rest_.empty()) {
        ++dropped_;
        return;
      }
    }
    if (dropped_ > 0) {
      const std::string notice = std::to_string(dropped_) + " log line(s) dropped: standard error was not being read\n";
      if (!put(notice) || !rest_.empty()) {
        ++dropped_;
        return;
      }
      dropped_ = 0;
    }
    if (!put(line)) ++dropped_;
  }

 private:
  // False when the output takes none of the bytes now (or not at all); what it leaves of a line
  // it took in part waits in rest_, so that lines stay whole.
  bool put(std::string_view bytes) {
    bool started = false;
    while (!bytes.empty()) {
      const iovec part{const_cast<char*>(bytes.data()), bytes.size()};
      const ssize_t n = write_unwaiting(out_, &part, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (started) rest_.assign(bytes);
        return started;
      }
      started = true;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  std::mutex mutex_;
  const UnwaitingOutput out_;
  std::string rest_;
  std::uint64_t dropped_ = 0;
};

StderrWriter& stderr_writer() {
  static StderrWriter writer;
  return writer;
}

bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// The code point at s[i] that a log line shows escaped (\uXXXX), and its length in bytes; 0 for
// any other: C1 controls, the line and paragraph separators (some viewers break lines there), and
// the direction controls (which reorder what a reader sees).
std::size_t escaped_sequence(std::string_view s, std::size_t i, std::uint32_t& code) {
  const auto at = [&](std::size_t k) -> unsigned { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  if (at(i) == 0xc2 && at(i + 1) >= 0x80 && at(i + 1) < 0xa0) {
    code = at(i + 1);
    return 2;
  }
  if (at(i) == 0xe2 && at(i + 1) == 0x80 && at(i + 2) >= 0xa8 && at(i + 2) <= 0xae) {  // U+2028 to U+202E
    code = 0x2000 + (at(i + 2) - 0x80);
    return 3;
  }
  if (at(i) == 0xe2 && at(i + 1) == 0x81 && at(i + 2) >= 0xa6 && at(i + 2) <= 0xa9) {  // U+2066 to U+2069
    code = 0x2040 + (at(i + 2) - 0x80);
    return 3;
  }
  return 0;
}

// Whether log_message_text would change the message (most messages it leaves as they are).
bool needs_cleaning(std::string_view message) {
  if (message.size() > kMaxLogMessageBytes) return true;
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (is_control(static_cast<unsigned char>(message[i])) || escaped_sequence(message, i, code) > 0) return true;
  }
  return false;
}

// The log's sink: each formatted line through the writer, its level coloured unless NO_COLOR
// asks otherwise (the same codes as a colour terminal sink).
class StderrSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit StderrSink(bool color) : color_(color) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& original) override {
    std::string text_of_message;
    const spdlog::details::log_msg* shown = &original;
    spdlog::details::log_msg clean;
    if (needs_cleaning(std::string_view(original.payload.data(), original.payload.size()))) {
      text_of_message = log_message_text(std::string_view(original.payload.data(), original.payload.size()));
      clean = original;
      clean.payload = spdlog::string_view_t(text_of_message.data(), text_of_message.size());
      shown = &clean;
    }
    const spdlog::details::log_msg& msg = *shown;
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    const std::string_view text(formatted.data(), formatted.size());
    if (!color_ || msg.color_range_end <= msg.color_range_start) {
      stderr_writer().write(text);
      return;
    }
    static constexpr std::array<std::string_view, 7> kColors = {
        "\033[37m", "\033[36m", "\033[32m", "\033[33m\033[1m", "\033[31m\033[1m", "\033[1m\033[41m", "\033[m"};
    std::string line;
    line.reserve(text.size() + 16);
    line.append(text.substr(0, msg.color_range_start));
    line.append(kColors[static_cast<std::size_t>(msg.level)]);
    line.append(text.substr(msg.color_range_start, msg.color_range_end - msg.color_range_start));
    line.append("\033[m");
    line.append(text.substr(msg.color_range_end));
    stderr_writer().write(line);
  }
  void flush_() override {}

 private:
  bool color_;
};

spdlog::sink_ptr make_sink() {
  const char* no_color = std::getenv("NO_COLOR");
  spdlog::sink_ptr sink = std::make_shared<StderrSink>(!(no_color && *no_color));
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v",
                                                                  spdlog::pattern_time_type::utc));
  return sink;
}

bool parse_level(std::string_view text, spdlog::level::level_enum& out) {
  static const std::pair<std::string_view, spdlog::level::level_enum> names[] = {
      {"error", spdlog::level::err},   {"warn", spdlog::level::warn},   {"info", spdlog::level::info},
      {"debug", spdlog::level::debug}, {"trace", spdlog::level::trace}, {"off", spdlog::level::off},
  };
  for (const auto& [name, level] : names) {
    if (text.size() == name.size() && std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      out = level;
      return true;
    }
  }
  return false;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

LogFilter LogFilter::parse(std::string_view text, spdlog::level::level_enum fallback) {
  LogFilter f;
  f.default_level = fallback;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto directive = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (directive.empty()) continue;
    spdlog::level::level_enum level;
    const auto eq = directive.find('=');
    if (eq == std::string_view::npos) {
      if (parse_level(directive, level)) {
        f.default_level = level;
      } else {
        f.rejected.emplace_back(directive);
      }
      continue;
    }
    const auto target = trim(directive.substr(0, eq));
    if (!target.empty() && parse_level(trim(directive.substr(eq + 1)), level)) {
      f.targets.emplace_back(std::string(target), level);
    } else {
      f.rejected.emplace_back(directive);
    }
  }
  return f;
}

spdlog::level::level_enum LogFilter::level_for(std::string_view target) const {
  auto level = default_level;
  std::size_t best = 0;
  for (const auto& [name, lvl] : targets) {
    const bool matches = target == name || (target.size() > name.size() && target.substr(0, name.size()) == name &&
                                            target.substr(name.size(), 2) == "::");
    if (matches && name.size() >= best) {
      best = name.size();
      level = lvl;
    }
  }
  return level;
}

void init_logging(const LogFilter& filter) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.filter = filter;
  if (!s.sink) s.sink = make_sink();
  for (const auto& bad : filter.rejected) {
    stderr_writer().write("ignoring invalid log directive '" + bad + "'\n");
  }
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { l->set_level(filter.level_for(l->name())); });
}

void init_logging_from_env(std::string_view default_filter, spdlog::level::level_enum fallback) {
  const char* env = std::getenv(kLogFilterEnv);
  init_logging(LogFilter::parse(env && *env ? std::string_view(env) : default_filter, fallback));
}

std::shared_ptr<spdlog::logger> logger(const std::string& target) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (auto existing = spdlog::get(target)) return existing;
  if (!s.sink) s.sink = make_sink();
  auto l = std::make_shared<spdlog::logger>(target, s.sink);
  l->set_level(s.filter.level_for(target));
  l->flush_on(spdlog::level::trace);
  spdlog::register_logger(l);
  return l;
}

std::string log_message_text(std::string_view message) {
  const std::string cut = cut_with_marker(message, kMaxLogMessageBytes, "...");
  std::string out;
  out.reserve(cut.size() + 16);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < cut.size(); ++i) {
    const auto c = static_cast<unsigned char>(cut[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (is_control(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (std::uint32_t code = 0; const std::size_t length = escaped_sequence(cut, i, code)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
      i += length - 1;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void write_stderr(std::string_view line) { stderr_writer().write(line); }

}  // namespace tessaly::common
