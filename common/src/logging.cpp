#include "tessaly/common/logging.h"

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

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

spdlog::sink_ptr make_sink() {
  const char* no_color = std::getenv("NO_COLOR");
  spdlog::sink_ptr sink;
  if (no_color && *no_color) {
    sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  } else {
    auto color = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>();
    color->set_color_mode(spdlog::color_mode::always);
    sink = color;
  }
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
    std::fprintf(stderr, "ignoring invalid log directive '%s'\n", bad.c_str());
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

}  // namespace tessaly::common
