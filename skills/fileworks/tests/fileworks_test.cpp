#include "fileworks.h"
#include "pipe_client.h"
#include "tessaly/common/line_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using fileworks::json;
using mcp_server_common::testing::PipeClient;

namespace {

class Fileworks : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("fileworks-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    server = std::make_unique<PipeClient>(FILEWORKS_PATH, root.string());
  }
  void TearDown() override { fs::remove_all(root); }

  // The tool's text and whether it was marked failed.
  std::pair<std::string, bool> call(const std::string& tool, const json& arguments) {
    const json request{{"id", ++id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}};
    auto line = server->exchange(request.dump());
    if (!line) return {"<no reply>", true};
    const auto v = json::parse(*line, nullptr, false);
    // A line that answers no call of ours, or another one, is something else in the reply stream.
    if (!v.is_object() || !v.contains("id") || v["id"] != id || !v.contains("result"))
      return {"<not the reply to call " + std::to_string(id) + ": " + *line + ">", true};
    return {v["result"]["content"][0]["text"].get<std::string>(), v["result"].value("isError", false)};
  }
  json ok(const std::string& tool, const json& arguments) {
    auto [text, is_error] = call(tool, arguments);
    EXPECT_FALSE(is_error) << tool << " " << arguments.dump() << ": " << text;
    return is_error ? json::object() : json::parse(text);
  }
  std::string failure(const std::string& tool, const json& arguments) {
    auto [text, is_error] = call(tool, arguments);
    EXPECT_TRUE(is_error) << tool << " " << arguments.dump() << ": " << text;
    return text;
  }
  void put(const std::string& name, const std::string& content) {
    std::ofstream(root / name, std::ios::binary) << content;
  }
  std::string get(const std::string& name) {
    std::ifstream in(root / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  fs::path root;
  std::unique_ptr<PipeClient> server;
  int id = 0;
};

}  // namespace

TEST_F(Fileworks, AnswersTheExchangeTable) {
  put("h.txt", "h\xC3\xA9llo");
  const std::pair<std::string, std::string> table[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"fileworks","version":"0.1.0"}}})"},
      {R"({"id":2,"method":"tools/call","params":{"name":"read_file","arguments":{"path":"h.txt"}}})",
       "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\n  \\\"content\\\": \\\"h\xC3\xA9llo\\\",\\n  \\\"path\\\": \\\"h.txt\\\",\\n  \\\"size\\\": 6\\n}\",\"type\":\"text\"}]}}"},
      {R"({"id":3,"method":"tools/call","params":{"name":"read_file","arguments":{"path":5}}})",
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"missing required field: path","type":"text"}],"isError":true}})"},
      {R"({"id":4,"method":"tools/call","params":{"name":"get_file_info","arguments":{"path":"missing"}}})",
       R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"failed to get info for 'missing': No such file or directory","type":"text"}],"isError":true}})"},
      {R"({"id":5,"method":"tools/call","params":{"name":"delete_file","arguments":{"path":"h.txt"}}})",
       R"({"error":{"code":-32602,"message":"unknown tool: delete_file"},"id":5,"jsonrpc":"2.0"})"},
      {R"({"id":6,"method":"prompts/list"})",
       R"({"error":{"code":-32601,"message":"method not found: prompts/list"},"id":6,"jsonrpc":"2.0"})"},
  };
  for (const auto& [request, reply] : table) {
    SCOPED_TRACE(request);
    EXPECT_EQ(server->exchange(request), reply);
  }
  const auto tools = json::parse(*server->exchange(R"({"id":7,"method":"tools/list"})"))["result"]["tools"];
  std::string names;
  for (const auto& t : tools) names += t["name"].get<std::string>() + " ";
  EXPECT_EQ(names, "read_file write_file list_directory create_directory move_file get_file_info ");
  EXPECT_EQ(
      tools[4]["inputSchema"].dump(),
      R"({"properties":{"destination":{"description":"Destination path","type":"string"},"source":{"description":"Source path","type":"string"}},"required":["source","destination"],"type":"object"})");
}

TEST_F(Fileworks, ReadsTextFilesOnly) {
  put("empty", "");
  put("bad.txt", "a\xFF");
  EXPECT_EQ(ok("read_file", {{"path", "empty"}}), (json{{"content", ""}, {"path", "empty"}, {"size", 0}}));
  EXPECT_EQ(failure("read_file", {{"path", "bad.txt"}}),
            "failed to read 'bad.txt': stream did not contain valid UTF-8");
  EXPECT_EQ(failure("read_file", {{"path", "nope"}}), "failed to read 'nope': No such file or directory");
  EXPECT_EQ(failure("read_file", {{"path", "."}}), "failed to read '.': Is a directory");

  // Hostile paths answer at once and cost no memory.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(failure("read_file", {{"path", "fifo"}}), "failed to read 'fifo': not a regular file");
  EXPECT_EQ(failure("read_file", {{"path", "/dev/zero"}}), "failed to read '/dev/zero': not a regular file");
  fs::create_symlink("loop", root / "loop");
  EXPECT_EQ(failure("read_file", {{"path", "loop"}}), "failed to read 'loop': Too many levels of symbolic links");
  { std::ofstream(root / "big"); }
  fs::resize_file(root / "big", fileworks::kMaxReadBytes + 1);
  EXPECT_EQ(failure("read_file", {{"path", "big"}}), "failed to read 'big': file is larger than 4194304 bytes");
  // The worst case within the limit: control characters and quotes escape twice over, and the
  // reply is still one line the skill host takes.
  std::string worst(fileworks::kMaxReadBytes, '\x01');
  for (std::size_t i = 0; i < worst.size(); i += 2) worst[i] = '"';
  put("big", worst);
  const json request{
      {"id", ++id}, {"method", "tools/call"}, {"params", {{"name", "read_file"}, {"arguments", {{"path", "big"}}}}}};
  const auto line = server->exchange(request.dump());
  ASSERT_TRUE(line);
  EXPECT_LE(line->size(), tessaly::common::kMaxLineBytes);
  put("big", std::string(fileworks::kMaxReadBytes, 'a'));
  EXPECT_EQ(ok("read_file", {{"path", "big"}})["size"], fileworks::kMaxReadBytes);

  EXPECT_EQ(failure("read_file", {{"path", (root / "empty").string() + std::string(1, '\0') + "x"}}).substr(0, 14),
            "failed to read");
}

TEST_F(Fileworks, WritesWholeFilesAndKeepsTheOldContentOnFailure) {
  EXPECT_EQ(failure("write_file", {{"path", "only-path"}}), "missing required field: content");
  EXPECT_FALSE(fs::exists(root / "only-path"));
  EXPECT_EQ(failure("write_file", {{"content", "x"}}), "missing required field: path");

  EXPECT_EQ(ok("write_file", {{"path", "a/b/c.txt"}, {"content", "long content"}}),
            (json{{"bytes_written", 12}, {"path", "a/b/c.txt"}}));
  EXPECT_EQ(ok("write_file", {{"path", "a/b/c.txt"}, {"content", "sh\xC3\xB6rt"}})["bytes_written"], 6);
  EXPECT_EQ(get("a/b/c.txt"), "sh\xC3\xB6rt");
  EXPECT_EQ(ok("write_file", {{"path", "zero"}, {"content", ""}})["bytes_written"], 0);
  EXPECT_TRUE(fs::exists(root / "zero"));
  EXPECT_EQ(fs::file_size(root / "zero"), 0u);

  // The replacement keeps the target's mode; a write through a link replaces the link's target.
  put("target", "old");
  fs::permissions(root / "target", fs::perms(0640));
  fs::create_symlink("target", root / "link");
  ok("write_file", {{"path", "link"}, {"content", "new"}});
  EXPECT_TRUE(fs::is_symlink(root / "link"));
  EXPECT_EQ(get("target"), "new");
  EXPECT_EQ(static_cast<int>(fs::status(root / "target").permissions()), 0640);
  fs::create_symlink("created-by-link", root / "dangling");
  ok("write_file", {{"path", "dangling"}, {"content", "via link"}});
  EXPECT_TRUE(fs::is_symlink(root / "dangling"));
  EXPECT_EQ(get("created-by-link"), "via link");
  for (const auto& e : fs::directory_iterator(root))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);

  // A file with a second name is written in place, so both names see the new content.
  put("first-name", "old");
  fs::create_hard_link(root / "first-name", root / "second-name");
  ok("write_file", {{"path", "first-name"}, {"content", "new"}});
  EXPECT_EQ(get("second-name"), "new");

  // No temporary file can replace a folder: the write fails and the folder stays.
  fs::create_directories(root / "folder");
  EXPECT_EQ(failure("write_file", {{"path", "folder"}, {"content", "x"}}), "Is a directory");
  EXPECT_TRUE(fs::is_directory(root / "folder"));
  // A parent part that is a file.
  EXPECT_EQ(failure("write_file", {{"path", "target/x"}, {"content", "x"}}), "Not a directory");
  // A FIFO without reader fails at once instead of blocking the server.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(failure("write_file", {{"path", "fifo"}, {"content", "x"}}), "No such device or address");
  EXPECT_EQ(failure("write_file", {{"path", (root / "n").string() + std::string(1, '\0')}, {"content", "x"}}),
            "file name contained an unexpected NUL byte");
  EXPECT_FALSE(fs::exists(root / "n"));
}

// A FIFO whose reader never reads: the write gives up once nothing was taken for the stall
// time, and the server answers the next call (it blocked until the reader went away).
TEST_F(Fileworks, AWriteToAPipeWhoseReaderDoesNotReadFailsAndTheServerGoesOn) {
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  const int reader = ::open((root / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ::setenv("TESSALY_FILEWORKS_STALL_MS", "200", 1);
  server = std::make_unique<PipeClient>(FILEWORKS_PATH, root.string());
  ::unsetenv("TESSALY_FILEWORKS_STALL_MS");
  EXPECT_EQ(failure("write_file", {{"path", "fifo"}, {"content", std::string(1 << 20, 'y')}}),
            "Timed out: the target took nothing for 200 ms (a pipe or device whose reader does not read)");
  EXPECT_EQ(ok("get_file_info", {{"path", "fifo"}}).value("type", ""), "file");
  // Once the reader has taken what waits, a write that fits the pipe goes at once.
  char buffer[65536];
  while (::read(reader, buffer, sizeof buffer) > 0) {
  }
  ok("write_file", {{"path", "fifo"}, {"content", "small"}});
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 5);
  ::close(reader);
}

// A FIFO with a reader that the test drives: once the server has filled the pipe, the reader
// takes `take` bytes in as few reads as they come (one read of a full pipe, so that the reader's
// pace is never what a test waits on), then holds until the test lets it go.
class FifoReader {
 public:
  FifoReader(const fs::path& path, int pipe_size) {
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) size_ = ::fcntl(fd_, F_SETPIPE_SZ, pipe_size);
  }
  ~FifoReader() {
    release();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return fd_ >= 0 && size_ > 0; }

  // Takes `take` bytes once the pipe is full. With `total`, takes `take` bytes again each time
  // the pipe is full again (or holds all that is left), until `total` bytes are taken.
  void start(std::size_t take, std::size_t total = 0) {
    thread_ = std::thread([this, take, total] {
      const std::size_t goal = total ? total : take;
      while (taken_ < goal) {
        wait_until_full(goal - taken_);
        if (!take_some(std::min(take, goal - taken_))) break;
        if (!total) break;
      }
      std::unique_lock lock(mutex_);
      held_.wait(lock, [&] { return released_; });
    });
  }
  // Ends the hold, once the reader has taken what it was to take (or the writer went).
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    held_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  std::size_t taken() const { return taken_; }

 private:
  bool released() {
    std::lock_guard lock(mutex_);
    return released_;
  }
  // Whether a writer came and went.
  bool writer_gone() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
  }
  void wait_until_full(std::size_t left) {
    const int full = int(std::min(std::size_t(size_), left));
    for (int n = 0; ::ioctl(fd_, FIONREAD, &n) == 0 && n < full && !writer_gone() && !released();)
      std::this_thread::yield();
  }
  // Takes `count` bytes in as few reads as they come. False once the writer went and nothing is
  // left, or on a failure (or when released while the pipe is empty).
  bool take_some(std::size_t count) {
    char buffer[65536];
    while (count > 0) {
      const ssize_t n = ::read(fd_, buffer, std::min(count, sizeof buffer));
      if (n > 0) {
        taken_ += std::size_t(n);
        count -= std::size_t(n);
        continue;
      }
      if (n == 0 || errno != EAGAIN || released()) return false;
      std::this_thread::yield();
    }
    return true;
  }

  int fd_ = -1;
  int size_ = 0;
  std::atomic<std::size_t> taken_ = 0;
  bool released_ = false;
  std::mutex mutex_;
  std::condition_variable held_;
  std::thread thread_;
};

// A reader must take at least 64 KiB, or all that is left, within each wait: one that trickles
// a byte per wait would otherwise keep the write going, and the server from every other call,
// for as long as the content lasts (days for a few hundred kilobytes). Bytes taken before the
// first wait count towards it.
TEST_F(Fileworks, AWriteToAPipeFailsAtTheEndOfAWaitInWhichItsReaderTookTooLittle) {
  ::setenv("TESSALY_FILEWORKS_STALL_MS", "2000", 1);  // long beside the reader's pace, for a busy machine
  server = std::make_unique<PipeClient>(FILEWORKS_PATH, root.string());
  ::unsetenv("TESSALY_FILEWORKS_STALL_MS");
  const std::string slow = " (a pipe or device whose reader reads too slowly)";
  const struct {
    const char* reader;
    int pipe_size;
    std::size_t content;
    std::size_t take;
    std::string answer;      // empty: the write succeeds
    std::size_t before = 0;  // what an earlier write left in the pipe
  } cases[] = {
      {"a byte", 65536, 200 * 1024, 1,
       "Timed out: the target took 1 of the 65536 bytes it must take in 2000 ms" + slow},
      {"a byte short of the least", 65536, 200 * 1024, 65535,
       "Timed out: the target took 65535 of the 65536 bytes it must take in 2000 ms" + slow},
      // The least renews the wait; the next one, in which it takes nothing, is the stall.
      {"the least, then nothing", 65536, 200 * 1024, 65536,
       "Timed out: the target took nothing for 2000 ms (a pipe or device whose reader does not read)"},
      // A small pipe: less than 64 KiB is left, and all of it is due.
      {"half of what is left", 4096, 20000, 10000,
       "Timed out: the target took 10000 of the 20000 bytes it must take in 2000 ms" + slow},
      // Behind what another writer (or an earlier write) left in the pipe: the reader takes those
      // first, and they count as taken. (Whole pages of it, so that the pipe still holds 64 KiB.)
      {"the least, behind another writer's bytes", 65536, 200 * 1024, 65536,
       "Timed out: the target took nothing for 2000 ms (a pipe or device whose reader does not read)", 32768},
      // The last bytes wait in the pipe, and the write is done.
      {"all but the last byte", 65536, 200 * 1024, 200 * 1024 - 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    const fs::path path = root / "fifo";
    fs::remove(path);
    FifoReader reader(path, c.pipe_size);
    ASSERT_TRUE(reader.ready());
    // Another writer's bytes, its end kept open meanwhile (as a writer that has gone, it would
    // end the reader's input at their end).
    const int other = c.before ? ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (c.before) {
      ASSERT_EQ(::write(other, std::string(c.before, 'b').data(), c.before), ssize_t(c.before));
    }
    reader.start(c.take);
    const auto [text, is_error] = call("write_file", {{"path", "fifo"}, {"content", std::string(c.content, 't')}});
    if (c.answer.empty()) {
      EXPECT_FALSE(is_error) << text;
      EXPECT_EQ(json::parse(text).value("bytes_written", 0u), c.content);
    } else {
      EXPECT_TRUE(is_error);
      EXPECT_EQ(text, c.answer);
    }
    reader.release();
    if (other >= 0) ::close(other);
    EXPECT_EQ(reader.taken(), c.take);
  }
  EXPECT_EQ(ok("get_file_info", {{"path", "fifo"}}).value("type", ""), "file");
}

// A reader that takes no more than the least of each wait (64 KiB each time the server has
// filled the pipe again) gets the whole content.
TEST_F(Fileworks, AWriteToAPipeWhoseReaderTakesTheLeastInEachWaitGoesOn) {
  ::setenv("TESSALY_FILEWORKS_STALL_MS", "2000", 1);
  server = std::make_unique<PipeClient>(FILEWORKS_PATH, root.string());
  ::unsetenv("TESSALY_FILEWORKS_STALL_MS");
  FifoReader reader(root / "fifo", 65536);
  ASSERT_TRUE(reader.ready());
  const std::string content(200 * 1024, 's');
  reader.start(65536, content.size());
  EXPECT_EQ(ok("write_file", {{"path", "fifo"}, {"content", content}}).value("bytes_written", 0u), content.size());
  reader.release();
  EXPECT_EQ(reader.taken(), content.size());
}

// The server's own standard streams and objects without a name, reached through /proc
// descriptor links, are refused to read_file and write_file: a line written into its input came
// back to it as a call nobody sent, one written into its output reached the host as a reply, and
// one written into another program's pipe (the skill host's input) made that program act on it.
// A named FIFO stays a target, also through such a link. The standard error is the next test's,
// which sets it: here it is whatever the test run was given, perhaps the null device.
TEST_F(Fileworks, RefusesItsOwnStreamsAndObjectsWithoutANameAndGoesOn) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  const int event = ::eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(event, 0);
  const auto ours = [](int fd) { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd); };
  const auto its = [&](int fd) { return "/proc/" + std::to_string(server->pid()) + "/fd/" + std::to_string(fd); };
  // A whole call: let into the server's input it writes `injected`; let into its output it is a
  // line that answers nothing.
  const std::string line =
      json{{"id", 999},
           {"method", "tools/call"},
           {"params", {{"name", "write_file"}, {"arguments", {{"path", "injected"}, {"content", "x"}}}}}}
          .dump() +
      "\n";
  const std::string input = "refused: the path leads to this server's own standard input";
  const std::string output = "refused: the path leads to this server's own standard output";
  const std::string nameless =
      "refused: the path leads to an anonymous pipe, a socket or another object without a name";
  const std::pair<std::string, std::string> table[] = {
      {"/dev/stdin", input},          {"/proc/self/fd/0", input},     {its(0), input},
      {"/dev/stdout", output},        {"/dev/fd/1", output},          {its(1), output},
      {ours(pipe_ends[1]), nameless}, {ours(pipe_ends[0]), nameless}, {ours(sockets[0]), nameless},
      {ours(event), nameless},
  };
  for (const auto& [path, why] : table) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failure("write_file", {{"path", path}, {"content", line}}), why);
    EXPECT_EQ(failure("read_file", {{"path", path}}), "failed to read '" + path + "': " + why);
  }
  EXPECT_EQ(ok("get_file_info", {{"path", "."}}).value("type", ""), "directory");
  EXPECT_FALSE(fs::exists(root / "injected"));
  int queued = -1;
  EXPECT_EQ(::ioctl(pipe_ends[0], FIONREAD, &queued), 0);
  EXPECT_EQ(queued, 0);

  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  const int reader = ::open((root / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ok("write_file", {{"path", ours(reader)}, {"content", "named"}});
  char buffer[16];
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 5);
  for (int fd : {pipe_ends[0], pipe_ends[1], sockets[0], sockets[1], event, reader}) ::close(fd);
}

// A standard error that is a file is refused by its name as through /dev/stderr (a write by
// rename replaced the log the server goes on writing to); the null device, which is the
// standard error under the application, stays writable.
TEST_F(Fileworks, RefusesItsStandardErrorAsAFileButNotAsTheNullDevice) {
  put("log", "logged\n");
  const auto started_with_error = [&](const std::string& target) {
    return std::make_unique<PipeClient>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>>\"$1\"", FILEWORKS_PATH, target}, root.string());
  };
  server = started_with_error("log");
  const std::string error = "refused: the path leads to this server's own standard error";
  for (const std::string& path : std::vector<std::string>{"/dev/stderr", "log", (root / "log").string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failure("write_file", {{"path", path}, {"content", "replaced"}}), error);
    EXPECT_EQ(failure("read_file", {{"path", path}}), "failed to read '" + path + "': " + error);
  }
  EXPECT_EQ(get("log"), "logged\n");

  server = started_with_error("/dev/null");
  EXPECT_EQ(ok("write_file", {{"path", "/dev/null"}, {"content", "gone"}}).value("bytes_written", 0u), 4u);
}

TEST_F(Fileworks, APathThatNamesAFolderCreatesNoFolderOfItsName) {
  // Its folder part is what comes before its last name; opening it gives the failure.
  EXPECT_EQ(failure("write_file", {{"path", "a/newfile/"}, {"content", "x"}}), "Is a directory");
  EXPECT_EQ(failure("write_file", {{"path", "a/other.txt/."}, {"content", "x"}}), "No such file or directory");
  EXPECT_EQ(failure("write_file", {{"path", "a/b//"}, {"content", "x"}}), "Is a directory");
  EXPECT_EQ(failure("write_file", {{"path", "a/new1/.."}, {"content", "x"}}), "No such file or directory");
  EXPECT_EQ(failure("write_file", {{"path", "a/new2/sub/../"}, {"content", "x"}}), "No such file or directory");
  EXPECT_TRUE(fs::is_directory(root / "a"));
  EXPECT_TRUE(fs::is_empty(root / "a"));
  put("a/file", "old");
  EXPECT_EQ(failure("write_file", {{"path", "a/file/"}, {"content", "x"}}), "Is a directory");
  EXPECT_EQ(get("a/file"), "old");
}

TEST_F(Fileworks, ALongNameIsStillReplacedByRename) {
  // The temporary name beside it is cut to fit: the old file is replaced, never truncated first.
  for (const std::size_t length : {200u, 244u, 245u, 255u}) {
    const std::string name(length, 'n');
    put(name, "old");
    struct stat before {};
    ASSERT_EQ(::stat((root / name).c_str(), &before), 0);
    ok("write_file", {{"path", name}, {"content", "new"}});
    struct stat after {};
    ASSERT_EQ(::stat((root / name).c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << length;
    EXPECT_EQ(get(name), "new");
    fs::remove(root / name);
  }
  EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(Fileworks, AFileOnAReadOnlyFileSystemIsRefusedAsSuch) {
  fs::create_directories(root / "ro");
  put("ro/f", "old");
  // The server runs in a mount namespace of its own, where the folder is mounted read-only.
  const std::string folder = (root / "ro").string();
  const std::string mount_read_only = "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"";
  if (std::system(("unshare -m sh -c '" + mount_read_only + "' sh '" + folder + "' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "no mount namespace with a read-only folder here";
  }
  PipeClient on_read_only({"unshare", "-m", "sh", "-c", mount_read_only + " && exec \"$0\"", FILEWORKS_PATH, folder},
                          root.string());
  const json request{{"id", 1},
                     {"method", "tools/call"},
                     {"params", {{"name", "write_file"}, {"arguments", {{"path", "ro/f"}, {"content", "new"}}}}}};
  auto reply = on_read_only.exchange(request.dump());
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::parse(*reply)["result"]["content"][0]["text"], "Read-only file system") << *reply;
  EXPECT_EQ(get("ro/f"), "old");
}

TEST_F(Fileworks, RefusesToReplaceAFileItsUserMayNotWrite) {
  // Decided by the mode bits, as get_file_info's readonly: the same answer under root.
  put("ro", "old");
  fs::permissions(root / "ro", fs::perms(0444));
  fs::create_symlink("ro", root / "to-ro");
  EXPECT_EQ(ok("get_file_info", {{"path", "ro"}})["readonly"], true);
  EXPECT_EQ(failure("write_file", {{"path", "ro"}, {"content", "new"}}), "Permission denied");
  EXPECT_EQ(failure("write_file", {{"path", "to-ro"}, {"content", "new"}}), "Permission denied");
  EXPECT_EQ(get("ro"), "old");
  EXPECT_EQ(static_cast<int>(fs::status(root / "ro").permissions()), 0444);
  // Any write bit counts as writable by the bits; the user's own access then decides.
  fs::permissions(root / "ro", fs::perms(0644));
  ok("write_file", {{"path", "ro"}, {"content", "new"}});
  EXPECT_EQ(get("ro"), "new");
  for (const auto& e : fs::directory_iterator(root))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
}

TEST_F(Fileworks, FallsBackToTheInPlaceWriteWhereTheFolderRefusesNewFiles) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may create files in any folder";
  fs::create_directories(root / "locked");
  put("locked/f", "old content");
  fs::permissions(root / "locked", fs::perms(0555));
  EXPECT_EQ(ok("write_file", {{"path", "locked/f"}, {"content", "new"}})["bytes_written"], 3);
  EXPECT_EQ(get("locked/f"), "new");
  fs::permissions(root / "locked", fs::perms(0755));
}

TEST_F(Fileworks, WritesInPlaceWhereTheReplacementCouldNotKeepTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file owned by another user";
  // A shared folder and a file of root's that everyone may write; the server runs as nobody.
  fs::create_directories(root / "shared");
  fs::permissions(root / "shared", fs::perms(0777));
  put("shared/f", "old");
  fs::permissions(root / "shared/f", fs::perms(0666));
  PipeClient as_nobody({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", FILEWORKS_PATH}, root.string());
  const json request{{"id", 1},
                     {"method", "tools/call"},
                     {"params", {{"name", "write_file"}, {"arguments", {{"path", "shared/f"}, {"content", "new"}}}}}};
  auto reply = as_nobody.exchange(request.dump());
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::parse(*reply)["result"].value("isError", false), false) << *reply;
  EXPECT_EQ(get("shared/f"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((root / "shared/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  for (const auto& e : fs::directory_iterator(root / "shared")) EXPECT_EQ(e.path().filename(), "f");
}

TEST_F(Fileworks, ListsFilesBeforeFoldersByLowerCasedName) {
  fs::create_directories(root / "d/sub");
  fs::create_directories(root / "d/Zed");
  fs::create_directories(root / "empty");
  put("d/b.txt", "bb");
  put("d/A.txt", "a");
  fs::create_directory_symlink("sub", root / "d/link");
  put("d/\xFFname", "");
  EXPECT_EQ(ok("list_directory", {{"path", "empty"}}),
            (json{{"count", 0}, {"entries", json::array()}, {"path", "empty"}}));
  const auto listing = ok("list_directory", {{"path", "d"}});
  EXPECT_EQ(listing["count"], 6);
  std::string order;
  for (const auto& e : listing["entries"])
    order += e["name"].get<std::string>() + ":" + e["type"].get<std::string>() + " ";
  EXPECT_EQ(order, "A.txt:file b.txt:file link:file \xEF\xBF\xBDname:file sub:directory Zed:directory ");
  EXPECT_EQ(listing["entries"][1], (json{{"name", "b.txt"}, {"size", 2}, {"type", "file"}}));
  EXPECT_EQ(listing["entries"][3]["size"], 0);
  put("file", "");
  EXPECT_EQ(failure("list_directory", {{"path", "file"}}), "failed to read directory 'file': Not a directory");
}

TEST_F(Fileworks, ListsAFolderThatMayBeReadButNotSearched) {
  fs::create_directories(root / "noexec/inner");
  put("noexec/f.txt", "abc");
  fs::permissions(root / "noexec", fs::perms(0444));
  // Root searches every folder; the server then runs as nobody, whom the mode stops.
  std::vector<std::string> argv{FILEWORKS_PATH};
  if (::geteuid() == 0) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  PipeClient restricted(argv, root.string());
  const json request{{"id", 1},
                     {"method", "tools/call"},
                     {"params", {{"name", "list_directory"}, {"arguments", {{"path", "noexec"}}}}}};
  auto reply = restricted.exchange(request.dump());
  fs::permissions(root / "noexec", fs::perms(0755));
  ASSERT_TRUE(reply);
  const auto listing = json::parse(json::parse(*reply)["result"]["content"][0]["text"].get<std::string>());
  EXPECT_EQ(listing["count"], 2);
  EXPECT_EQ(listing["entries"],
            json::parse(R"([{"name":"f.txt","size":0,"type":"file"},{"name":"inner","size":0,"type":"directory"}])"));
}

TEST_F(Fileworks, CreatesFoldersAndMoves) {
  EXPECT_EQ(ok("create_directory", {{"path", "x/y"}}), (json{{"created", true}, {"path", "x/y"}}));
  EXPECT_EQ(ok("create_directory", {{"path", "x/y"}})["created"], true);
  put("file", "f");
  EXPECT_EQ(failure("create_directory", {{"path", "file"}}), "File exists");
  EXPECT_EQ(failure("create_directory", {{"path", "file/sub"}}), "Not a directory");

  put("src", "new");
  put("dst", "old");
  EXPECT_EQ(ok("move_file", {{"source", "src"}, {"destination", "dst"}}),
            (json{{"destination", "dst"}, {"moved", true}, {"source", "src"}}));
  EXPECT_EQ(get("dst"), "new");
  EXPECT_EQ(failure("move_file", {{"source", "dst"}}), "missing required field: destination");
  EXPECT_EQ(failure("move_file", json::object()), "missing required field: source");
  EXPECT_EQ(failure("move_file", {{"source", "dst"}, {"destination", "x"}}),
            "failed to move 'dst' to 'x': Is a directory");
  EXPECT_EQ(failure("move_file", {{"source", "gone"}, {"destination", "x2"}}),
            "failed to move 'gone' to 'x2': No such file or directory");
  EXPECT_EQ(get("dst"), "new");
}

TEST_F(Fileworks, DescribesFilesFoldersAndLinks) {
  put("f", "12345");
  fs::create_symlink("f", root / "link");
  fs::create_symlink("missing", root / "dangling");
  fs::create_symlink("loop", root / "loop");
  const auto info = ok("get_file_info", {{"path", "link"}});
  EXPECT_EQ(info["type"], "symlink");
  EXPECT_EQ(info["size"], 5);
  EXPECT_EQ(info["readonly"], false);
  EXPECT_GT(info["modified_unix"].get<std::uint64_t>(), 1600000000u);
  EXPECT_EQ(ok("get_file_info", {{"path", "."}})["type"], "directory");
  EXPECT_EQ(failure("get_file_info", {{"path", "dangling"}}),
            "failed to get info for 'dangling': No such file or directory");
  EXPECT_EQ(failure("get_file_info", {{"path", "loop"}}),
            "failed to get info for 'loop': Too many levels of symbolic links");

  const timespec before_1970[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "f").c_str(), before_1970, 0), 0);
  fs::permissions(root / "f", fs::perms(0444));
  const auto old = ok("get_file_info", {{"path", (root / "f").string()}});
  EXPECT_FALSE(old.contains("modified_unix"));
  EXPECT_EQ(old["readonly"], true);
  EXPECT_EQ(old["type"], "file");
}
