#include "behaviour.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace tessaly::sim {
namespace {

constexpr const char* kKeys[] = {
    "EXIT_AT_START",     "CRASH_AFTER",  "EXIT_CODE",   "IGNORE_EOF",  "IGNORE_TERM",       "REPLY_DELAY_MS",
    "GARBAGE",           "STDERR_FLOOD", "FRAME_SIZE",  "FRAME_COUNT", "FRAME_INTERVAL_MS", "DIE_HOLDING_LOCK",
    "DEVICE_ID",         "DESKTOP_SIZE", "FRAME_RATE",  "RECEIVE_DIR", "OFFER_FILE",        "ACCESS_CODE",
    "ASK_AUTHORIZATION", "OFFER_NAME",   "OFFER_STARTS"};

long toLong(const std::string& s, long fallback) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  return (end && *end == '\0' && !s.empty()) ? v : fallback;
}

}  // namespace

Behaviour Behaviour::fromEnvironment() {
  std::map<std::string, std::string> settings;
  if (const char* script = std::getenv("TESSALY_ENGINE_SCRIPT")) {
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
      settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  for (const char* key : kKeys)
    if (const char* v = std::getenv((std::string("TESSALY_ENGINE_") + key).c_str())) settings[key] = v;
  return fromSettings(settings);
}

Behaviour Behaviour::fromSettings(const std::map<std::string, std::string>& s) {
  Behaviour b;
  auto get = [&](const char* key) -> const std::string* {
    const auto it = s.find(key);
    return it == s.end() ? nullptr : &it->second;
  };
  if (auto* v = get("EXIT_AT_START")) b.exitAtStart = *v;
  if (auto* v = get("CRASH_AFTER")) b.crashAfter = toLong(*v, 0);
  if (auto* v = get("EXIT_CODE")) b.exitCode = *v;
  if (auto* v = get("IGNORE_EOF")) b.ignoreEof = *v == "1";
  if (auto* v = get("IGNORE_TERM")) b.ignoreTerm = *v == "1";
  if (auto* v = get("REPLY_DELAY_MS")) b.replyDelayMs = toLong(*v, 0);
  if (auto* v = get("GARBAGE")) b.garbage = *v == "1";
  if (auto* v = get("STDERR_FLOOD")) b.stderrFlood = toLong(*v, 0);
  if (auto* v = get("FRAME_SIZE")) {
    const auto x = v->find('x');
    if (x != std::string::npos) {
      b.frameWidth = std::uint32_t(toLong(v->substr(0, x), 320));
      b.frameHeight = std::uint32_t(toLong(v->substr(x + 1), 240));
    }
  }
  if (auto* v = get("FRAME_COUNT")) b.frameCount = toLong(*v, 3);
  if (auto* v = get("FRAME_INTERVAL_MS")) b.frameIntervalMs = toLong(*v, 10);
  if (auto* v = get("DIE_HOLDING_LOCK")) b.dieHoldingLock = *v == "1";
  if (auto* v = get("DEVICE_ID"); v && !v->empty()) {
    b.deviceId = *v;
    b.deviceIdSet = true;
  }
  if (auto* v = get("DESKTOP_SIZE")) {
    const auto x = v->find('x');
    if (x != std::string::npos) {
      b.desktopWidth = int(toLong(v->substr(0, x), 1920));
      b.desktopHeight = int(toLong(v->substr(x + 1), 1080));
    }
  }
  if (auto* v = get("FRAME_RATE")) b.frameRate = int(std::clamp(toLong(*v, 30), 1L, 60L));
  if (auto* v = get("RECEIVE_DIR")) b.receiveDir = *v;
  if (auto* v = get("OFFER_FILE")) b.offerFile = *v;
  if (auto* v = get("OFFER_NAME")) b.offerName = *v;
  if (auto* v = get("OFFER_STARTS")) b.offerStarts = std::clamp(toLong(*v, 1), 1L, 100000L);
  if (auto* v = get("ACCESS_CODE")) b.accessCode = *v;
  if (auto* v = get("ASK_AUTHORIZATION")) b.askAuthorization = *v == "1";
  return b;
}

void endProcess(const std::string& how) {
  if (how == "abort") std::abort();
  ::_exit(int(toLong(how, 1)));
}

}  // namespace tessaly::sim
