#pragma once
// Drives a stand-in program through its framed standard input and output, as the application
// does: messages are collected by a reader thread and awaited by type with a time-out.

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame_io.h"
#include "tessaly/common/json.h"

extern char** environ;

namespace standin_testing {

using nlohmann::json;

// $TESSALY_RUNTIME_DIR, else the runtime folder beside the test's own folder (build/tests -> build/bin).
inline std::string runtimeDir() {
  if (const char* d = std::getenv("TESSALY_RUNTIME_DIR"); d && *d) return d;
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, std::size_t(n)) : std::string();
  dir = dir.substr(0, dir.find_last_of('/'));
  return dir + "/../bin";
}

inline std::string makeTempDir() {
  char tmpl[] = "/tmp/standin-test-XXXXXX";
  const char* d = ::mkdtemp(tmpl);
  return d ? d : "";
}

class StandIn {
public:
  // env: extra or replaced variables of the child's environment.
  StandIn(const std::string& program, const std::map<std::string, std::string>& env,
          const std::vector<std::string>& args = {}) {
    std::signal(SIGPIPE, SIG_IGN);  // a stand-in that has ended makes sends fail, not the test
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      std::perror("pipe2");
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const auto eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : all) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = runtimeDir() + "/" + program;
    std::vector<std::string> argText{path};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argText) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (const int err = ::posix_spawn(&m_pid, path.c_str(), &fa, nullptr, argv.data(), envp.data()); err != 0) {
      std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), std::strerror(err));
      m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
    m_reader = std::thread([this] { readLoop(); });
  }
  ~StandIn() {
    closeInput();
    if (m_pid > 0 && !m_reaped) {
      // Give it a moment to end by itself (end of input), then make sure.
      for (int i = 0; i < 300 && !exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
      }
    }
    if (m_reader.joinable()) m_reader.join();
    ::close(m_out);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }

  bool send(const json& m) { return m_in >= 0 && tessaly::sim::writeFrame(m_in, tessaly::common::dump_compact(m)); }
  void closeInput() {
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
  }
  void kill(int sig = SIGKILL) {
    if (m_pid > 0 && !m_reaped) ::kill(m_pid, sig);
  }
  bool exited() {
    if (m_reaped) return true;
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_reaped = true;
    return m_reaped;
  }

  // The first message (not yet taken) of that type that the predicate accepts; it and every
  // message before it are taken. nullopt after the time-out.
  std::optional<json> waitFor(const std::string& type, std::function<bool(const json&)> pred = nullptr,
                              int timeoutMs = 5000) {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (std::size_t i = 0; i < m_messages.size(); ++i) {
        const json& m = m_messages[i];
        if (m.value("type", "") == type && (!pred || pred(m))) {
          json found = m;
          m_messages.erase(m_messages.begin(), m_messages.begin() + long(i) + 1);
          return found;
        }
      }
      if (m_ended) return std::nullopt;
      if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    }
  }
  // Whether a message of that type arrives within the time (without taking anything).
  bool sees(const std::string& type, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (const auto& m : m_messages)
        if (m.value("type", "") == type) return true;
      if (m_ended || m_cv.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
  }
  // How many messages of that type are waiting (not yet taken).
  std::size_t count(const std::string& type) {
    std::lock_guard lock(m_mutex);
    return std::size_t(std::count_if(m_messages.begin(), m_messages.end(),
                                     [&](const json& m) { return m.value("type", "") == type; }));
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
  }

private:
  void readLoop() {
    for (;;) {
      const auto f = tessaly::sim::readFrame(m_out);
      if (f.outcome == tessaly::sim::ReadOutcome::Interrupted) continue;
      if (f.outcome != tessaly::sim::ReadOutcome::Frame) break;
      auto parsed = tessaly::common::parse_json_limited(f.payload);
      if (!parsed || !parsed.value->is_object()) continue;
      std::lock_guard lock(m_mutex);
      // Frame announcements are kept to the latest few, so long runs stay small.
      if (parsed.value->value("type", "") == "videoFrameReady") {
        std::size_t count = 0;
        for (const auto& m : m_messages) count += m.value("type", "") == "videoFrameReady";
        if (count > 200)
          for (auto it = m_messages.begin(); it != m_messages.end(); ++it)
            if (it->value("type", "") == "videoFrameReady") {
              m_messages.erase(it);
              break;
            }
      }
      m_messages.push_back(std::move(*parsed.value));
      m_cv.notify_all();
    }
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_cv.notify_all();
  }

  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
  int m_status = 0;
  bool m_reaped = false;
  std::thread m_reader;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<json> m_messages;
  bool m_ended = false;
};

// A copy of the Y plane of the frame now in a TYFV segment (width, height from its header).
struct Luma {
  int width = 0, height = 0;
  std::vector<unsigned char> y;
  int at(int x, int yy) const { return y[std::size_t(yy) * width + x]; }
  // Number of pixels that differ from the other picture inside the rectangle.
  long diff(const Luma& o, int x, int yy, int w, int h) const {
    long n = 0;
    for (int r = yy; r < yy + h; ++r)
      for (int c = x; c < x + w; ++c) n += at(c, r) != o.at(c, r);
    return n;
  }
  long darkPixels(int x, int yy, int w, int h) const {
    long n = 0;
    for (int r = yy; r < yy + h; ++r)
      for (int c = x; c < x + w; ++c) n += at(c, r) < 80;
    return n;
  }
};

std::optional<Luma> readLuma(const std::string& segment);

// A frame that shows the desktop as it is now: frames already on their way when this is called
// (the host keeps up to two queued, one may be in flight) are let pass first.
inline std::optional<Luma> currentFrame(class StandIn& client, const std::string& connectionId);

inline std::optional<Luma> readLuma(const std::string& segment) {
  const int fd = ::shm_open(("/" + segment).c_str(), O_RDONLY, 0);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  ::fstat(fd, &st);
  void* p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return std::nullopt;
  sem_t* lock = ::sem_open(("/" + segment + ".lock").c_str(), 0);
  if (lock != SEM_FAILED) ::sem_wait(lock);
  const auto* b = static_cast<const unsigned char*>(p);
  auto u32 = [&](int off) {
    return std::uint32_t(b[off]) | std::uint32_t(b[off + 1]) << 8 | std::uint32_t(b[off + 2]) << 16 |
           std::uint32_t(b[off + 3]) << 24;
  };
  Luma l;
  l.width = int(u32(8));
  l.height = int(u32(12));
  const std::uint32_t stride = u32(36);
  if (std::uint64_t(64) + std::uint64_t(stride) * l.height <= std::uint64_t(st.st_size))
    for (int r = 0; r < l.height; ++r)
      l.y.insert(l.y.end(), b + 64 + std::size_t(r) * stride, b + 64 + std::size_t(r) * stride + l.width);
  if (lock != SEM_FAILED) {
    ::sem_post(lock);
    ::sem_close(lock);
  }
  ::munmap(p, std::size_t(st.st_size));
  if (l.y.empty()) return std::nullopt;
  return l;
}

inline std::optional<Luma> currentFrame(StandIn& client, const std::string& conn) {
  client.clear();
  auto first = client.waitFor("videoFrameReady", [&](const json& m) { return m["connectionId"] == conn; });
  if (!first) return std::nullopt;
  const long index = (*first)["frameIndex"].get<long>();
  auto later = client.waitFor("videoFrameReady", [&](const json& m) {
    return m["connectionId"] == conn && m["frameIndex"].get<long>() >= index + 4;
  });
  if (!later) return std::nullopt;
  return readLuma((*later)["sharedMemoryName"].get<std::string>());
}

}  // namespace standin_testing
