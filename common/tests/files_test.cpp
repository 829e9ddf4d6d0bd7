// The shared file helpers: whole writes and capped reads that a signal does not cut short, the
// cap at its edge, a replacement that never shows a part, and strict JSON equality.
#include "tessaly/common/files.h"
#include "tessaly/common/json.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

using namespace tessaly::common;
namespace fs = std::filesystem;

namespace {

std::atomic<int> signals_seen{0};
void count_signal(int) { ++signals_seen; }

// Interrupts a thread's blocking system call with a signal whose handler does not restart it,
// once the thread is inside that call (read is 0, write is 1 on x86-64 and the number
// /proc/<thread>/syscall starts with). Waits for states, with a limit, never for a while.
class Interrupter {
 public:
  Interrupter() {
    struct sigaction action {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked call returns EINTR
    sigaction(SIGUSR1, &action, &previous_);
  }
  ~Interrupter() { sigaction(SIGUSR1, &previous_, nullptr); }

  static bool blocked_in(pid_t tid, int syscall_number) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    int number = -1;
    return static_cast<bool>(in >> number) && number == syscall_number;
  }
  // Waits until the thread blocks in the call, then interrupts it and waits for the handler.
  bool interrupt(pthread_t thread, pid_t tid, int syscall_number) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!blocked_in(tid, syscall_number)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    const int before = signals_seen;
    pthread_kill(thread, SIGUSR1);
    while (signals_seen == before) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  struct sigaction previous_ {};
};

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void close_end(int i) {
    ::close(fds[i]);
    fds[i] = -1;
  }
};

TEST(Files, write_all_goes_on_after_a_signal_interrupts_a_blocked_write) {
  Interrupter interrupter;
  Pipe pipe;
  const int capacity = ::fcntl(pipe.fds[1], F_GETPIPE_SZ);
  const std::string data(static_cast<std::size_t>(capacity) * 3, 'x');
  // The pipe is full before the write starts, so the signal meets a write that wrote nothing
  // (EINTR) rather than one that wrote a part.
  const std::string filler(static_cast<std::size_t>(capacity), 'f');
  ASSERT_EQ(::write(pipe.fds[1], filler.data(), filler.size()), capacity);
  std::atomic<pid_t> tid{0};
  bool written = false;
  std::thread writer([&, fd = std::exchange(pipe.fds[1], -1)] {
    tid = ::gettid();
    written = write_all(fd, data);
    ::close(fd);  // the reader sees the end, whether all was written or not
  });
  while (tid == 0) std::this_thread::yield();
  ASSERT_TRUE(interrupter.interrupt(writer.native_handle(), tid, 1));  // the pipe is full
  std::string received;
  char chunk[65536];
  for (ssize_t n; (n = ::read(pipe.fds[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    received.append(chunk, static_cast<std::size_t>(n));
  }
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(received, filler + data);

  // A write that fails for good is reported.
  Pipe closed;
  closed.close_end(0);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(write_all(closed.fds[1], "lost"));
  EXPECT_EQ(errno, EPIPE);
}

TEST(Files, read_all_capped_goes_on_after_a_signal_interrupts_a_blocked_read) {
  Interrupter interrupter;
  Pipe pipe;
  std::atomic<pid_t> tid{0};
  CappedRead read;
  std::thread reader([&] {
    tid = ::gettid();
    read = read_all_capped(pipe.fds[0], 1024);
  });
  while (tid == 0) std::this_thread::yield();
  ASSERT_TRUE(interrupter.interrupt(reader.native_handle(), tid, 0));  // nothing to read yet
  ASSERT_TRUE(write_all(pipe.fds[1], "after the signal"));
  pipe.close_end(1);
  reader.join();
  EXPECT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.bytes, "after the signal");
}

TEST(Files, read_all_capped_takes_the_cap_and_refuses_one_byte_more) {
  const struct {
    std::size_t size;
    bool too_large;
  } cases[] = {{0, false}, {1000, false}, {1024, false}, {1025, true}, {200000, true}};
  signal(SIGPIPE, SIG_IGN);  // the writer of a refused stream meets a closed pipe
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Pipe pipe;
    // A writer that would never stop is stopped by the cap, not waited for.
    std::thread writer([&, fd = std::exchange(pipe.fds[1], -1)] {
      (void)write_all(fd, std::string(c.size, 'a'));
      ::close(fd);  // the end of the stream
    });
    const CappedRead read = read_all_capped(pipe.fds[0], 1024);
    pipe.close_end(0);
    writer.join();
    EXPECT_EQ(read.too_large, c.too_large);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.bytes.size(), std::min<std::size_t>(c.size, 1025));
  }
  // A non-blocking descriptor with nothing yet is an error, not a wait.
  Pipe empty;
  ::fcntl(empty.fds[0], F_SETFL, O_NONBLOCK);
  EXPECT_EQ(read_all_capped(empty.fds[0], 10).error, EAGAIN);
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Files, replace_file_swaps_in_a_new_file_and_leaves_nothing_behind) {
  const fs::path dir = fs::temp_directory_path() / ("files_test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path target = dir / "state.json";
  ASSERT_TRUE(replace_file(target.string(), "first", 0600).ok());
  EXPECT_EQ(contents(target), "first");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // A second name of the old file keeps the old contents: the file was replaced, not rewritten.
  fs::create_hard_link(target, dir / "old-name");
  ASSERT_TRUE(replace_file(target.string(), "second").ok());
  EXPECT_EQ(contents(target), "second");
  EXPECT_EQ(contents(dir / "old-name"), "first");
  // A target that cannot be replaced (a folder) fails and leaves no temporary file.
  fs::create_directory(dir / "folder");
  const Status refused = replace_file((dir / "folder").string(), "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().empty());
  EXPECT_FALSE(replace_file((dir / "missing" / "file").string(), "x").ok());
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 3u);  // state.json, old-name, folder
  fs::remove_all(dir);
}

TEST(Json, strict_equality_never_takes_an_integer_for_a_float) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"-1", "-1", true},
      {"-1", "-1.0", false},
      {"1.5", "1.5", true},
      {"18446744073709551615", "18446744073709551615", true},
      {"1", "\"1\"", false},
      {"null", "null", true},
      {"null", "false", false},
      {"[1,2]", "[1,2]", true},
      {"[1,2]", "[1,2.0]", false},
      {"[1,2]", "[2,1]", false},
      {R"({"a":{"b":[1]}})", R"({"a":{"b":[1]}})", true},
      {R"({"a":{"b":[1]}})", R"({"a":{"b":[1.0]}})", false},
      {R"({"a":1})", R"({"a":1,"b":1})", false},
      {R"({"a":1})", R"({"b":1})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const json a = json::parse(c.a), b = json::parse(c.b);
    EXPECT_EQ(json_equal_strict(a, b), c.equal);
    EXPECT_EQ(json_equal_strict(b, a), c.equal);
  }
  // Signedness does not count: the same integer read as signed and as unsigned.
  EXPECT_TRUE(json_equal_strict(json(std::int64_t{7}), json(std::uint64_t{7})));
}

}  // namespace
