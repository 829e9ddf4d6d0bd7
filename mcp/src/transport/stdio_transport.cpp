#include "transport/stdio_transport.h"

#include "protocol/jsonrpc.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/unwaiting_output.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tessaly::mcp {

namespace asio = boost::asio;

namespace {
const std::shared_ptr<spdlog::logger>& stdio_log() {
  static const auto logger = common::logger("tessaly_mcp::stdio");
  return logger;
}
}  // namespace

LineSession::LineSession(asio::any_io_executor executor, std::shared_ptr<RequestHandler> handler, Sink sink,
                         std::size_t max_in_flight, std::chrono::milliseconds end_of_input_grace)
    : executor_(executor),
      protocol_(std::make_shared<jsonrpc::ProtocolSession>(executor, std::move(handler), max_in_flight)),
      sink_(std::move(sink)),
      done_(executor),
      grace_(end_of_input_grace),
      grace_timer_(executor) {}

void LineSession::fail(std::string error) {
  if (!error_) error_ = std::move(error);
  // Set first: the replies of the calls that the cancellation ends are dropped.
  done_.set();
  protocol_->cancel_all();
}

void LineSession::on_too_long() {
  if (done_.is_set()) return;
  sink_(jsonrpc::error_reply(nullptr, RpcError{jsonrpc::kParseError, "Parse error: message too large", nullptr}));
}

void LineSession::on_line(std::string line) {
  // After the end of the input (a stopping signal stands for it) no line starts anything more.
  if (done_.is_set() || input_ended_) return;
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;  // blank lines carry nothing
  const bool opening = !protocol_->initialized();
  receiving_ = true;
  auto exchange = protocol_->receive(jsonrpc::parse_incoming(line));
  receiving_ = false;
  if (exchange->session_error()) {
    fail(*exchange->session_error());
    return;
  }
  const bool opens = opening && protocol_->initialized();
  if (exchange->is_done()) {
    if (opens) opened_ = true;
    if (auto text = exchange->take_reply_text(); !text.empty()) sink_(std::move(text));
    return;
  }
  if (opens) opening_ = exchange.get();
  // Held here until its calls end, and answered as its last call ends. A call that a line ends
  // (a cancellation) is answered from a handler of its own, after that line's own replies.
  const auto held = open_.insert(open_.end(), std::move(exchange));
  (*held)->on_done([weak = weak_from_this(), held] {
    auto self = weak.lock();
    if (!self) return;
    if (self->receiving_) {
      asio::post(self->executor_, [self, held] { self->answer(held); });
    } else {
      self->answer(held);
    }
  });
}

void LineSession::answer(std::list<std::shared_ptr<jsonrpc::Exchange>>::iterator held) {
  const auto exchange = std::move(*held);
  open_.erase(held);
  if (done_.is_set() || unanswered_) return;
  if (exchange.get() == opening_) {
    opening_ = nullptr;
    opened_ = true;
  }
  if (auto text = exchange->take_reply_text(); !text.empty()) sink_(std::move(text));
  end_if_answered();
}

void LineSession::on_eof() {
  if (done_.is_set() || input_ended_) return;
  if (!protocol_->initialized()) {
    fail("connection closed: initialize request");
    return;
  }
  // A client that closed its input may still read: what it asked before is answered, within
  // the grace.
  input_ended_ = true;
  if (open_.empty()) {
    done_.set();
    return;
  }
  grace_timer_.expires_after(grace_);
  grace_timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (auto self = weak.lock(); self && !ec) self->grace_passed();
  });
}

void LineSession::end_if_answered() {
  if (!input_ended_ || !open_.empty() || done_.is_set()) return;
  grace_timer_.cancel();
  done_.set();
}

void LineSession::grace_passed() {
  if (done_.is_set()) return;
  if (!opened_) {
    fail("connection closed: initialize request");
    return;
  }
  // The calls still running end now, unanswered: a client piping requests in would otherwise
  // not learn that some got no reply.
  stdio_log()->warn("{} request(s) still running {} ms after the end of input were cancelled unanswered", open_.size(),
                    grace_.count());
  // The session ends once their tasks have ended too: a cancelled call hands its audit and
  // history rows over as it ends (its outcome unknown), and serving must not end before. Their
  // waits end with the cancellation; one on a store that another process keeps locked takes up
  // to its busy time-out. A task still not done after kCancelledCallsBound is left behind.
  unanswered_ = true;
  protocol_->cancel_all();
  grace_timer_.expires_after(kCancelledCallsBound);
  grace_timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (auto self = weak.lock(); self && !ec) self->done_.set();
  });
  protocol_->on_calls_ended([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->grace_timer_.cancel();
    self->done_.set();
  });
}

namespace {

// Built outside the coroutine: g++ 12 destroys an aggregate temporary such as Error{...} twice
// when it stands in a coroutine body.
common::Status session_outcome(const std::optional<std::string>& error) {
  if (error) return common::Error{*error};
  return common::ok_status();
}

}  // namespace

asio::awaitable<common::Status> LineSession::wait() {
  co_await done_.wait();
  co_return session_outcome(error_);
}

void prepare_stdout_pipe(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  // Refused past the system's limit for unprivileged processes: the pipe keeps its size then.
  if (::fcntl(fd, F_GETPIPE_SZ) < kPipeBytes) (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

namespace {

// Between the executor and the thread that reads the input: whether the reader may take another
// line. It may not while the replies wait (held) or while the lines it handed over and the
// executor has not handled yet reach the bound (one line alone always goes, however long).
class InputGate {
 public:
  explicit InputGate(std::size_t max_pending) : max_pending_(max_pending) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~InputGate() {
    if (wake_ >= 0) ::close(wake_);
  }
  InputGate(const InputGate&) = delete;
  InputGate& operator=(const InputGate&) = delete;

  int wake_fd() const { return wake_; }

  // Executor side.
  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    if (!held) wake_if_waiting();
  }
  void handled(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    pending_ -= std::min(pending_, bytes);
    wake_if_waiting();
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    signal();
  }

  // Reader side.
  enum class Turn { Go, Wait, Stop };
  Turn turn() {
    std::lock_guard lock(mutex_);
    if (stopped_) return Turn::Stop;
    waiting_ = held_ || (pending_ > 0 && pending_ >= max_pending_);
    return waiting_ ? Turn::Wait : Turn::Go;
  }
  void handed_over(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    pending_ += bytes;
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  void clear_wake() {
    std::uint64_t count;
    (void)!::read(wake_, &count, sizeof count);
  }

 private:
  void wake_if_waiting() {
    if (waiting_) signal();
  }
  void signal() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  std::mutex mutex_;
  std::size_t max_pending_;
  std::size_t pending_ = 0;
  bool held_ = false;
  bool waiting_ = false;
  bool stopped_ = false;
  int wake_ = -1;
};

// The blocking mode of the output's open file while the writer makes it non-blocking (a pipe
// that cannot be opened again as a file of our own). A signal
// that ends the process meanwhile (where its action is the default one) gives the mode back first,
// then ends the process as it would have: the open file outlives us in the shell and the commands
// after us, which would find it non-blocking.
volatile std::sig_atomic_t signal_restore_fd = -1;
volatile std::sig_atomic_t signal_restore_flags = 0;
constexpr std::array<int, 3> kEndingSignals = {SIGTERM, SIGINT, SIGHUP};

void give_flags_back_and_end(int signal) {
  if (signal_restore_fd >= 0) (void)::fcntl(signal_restore_fd, F_SETFL, static_cast<int>(signal_restore_flags));
  (void)::raise(signal);  // its action is the default one again (SA_RESETHAND)
}

class NonBlockingOutput {
 public:
  NonBlockingOutput() = default;
  NonBlockingOutput(const NonBlockingOutput&) = delete;
  NonBlockingOutput& operator=(const NonBlockingOutput&) = delete;
  ~NonBlockingOutput() { restore(); }

  void set(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
    fd_ = fd;
    flags_ = flags;
    // The handlers are in place before the mode changes, and go only after it is given back:
    // no signal in between finds the file non-blocking and nobody to give its mode back.
    if (signal_restore_fd < 0) {  // else another writer's output is watched already
      signal_restore_flags = flags;
      signal_restore_fd = fd;
      for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = give_flags_back_and_end;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        if (::sigaction(kEndingSignals[i], nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) continue;
        installed_[i] = ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
      }
      watched_ = true;
    }
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) restore();
  }

  void restore() {
    if (fd_ < 0) return;
    (void)::fcntl(fd_, F_SETFL, flags_);
    if (watched_) {
      for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        if (installed_[i]) (void)::signal(kEndingSignals[i], SIG_DFL);
        installed_[i] = false;
      }
      signal_restore_fd = -1;
      watched_ = false;
    }
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int flags_ = 0;
  bool watched_ = false;
  std::array<bool, kEndingSignals.size()> installed_{};
};

// Waits on the executor until a descriptor is ready, through an epoll set of our own that holds
// it. The descriptor itself never goes to the reactor, which makes the descriptors it waits on
// non-blocking: a socket's mode is a flag of its open file, which the client and the shell share.
// The set is level-triggered, and the events that count are given with each wait, so that a held
// input can wait for its end alone while bytes lie unread in it.
class Readiness {
 public:
  explicit Readiness(asio::any_io_executor executor) : set_(executor) {}
  Readiness(const Readiness&) = delete;
  Readiness& operator=(const Readiness&) = delete;

  // False where the descriptor cannot be waited on (a regular file, which never has to be).
  bool watch(int fd) {
    const int set = ::epoll_create1(EPOLL_CLOEXEC);
    if (set < 0) return false;
    epoll_event event{};
    event.data.fd = fd;
    boost::system::error_code ec;
    if (::epoll_ctl(set, EPOLL_CTL_ADD, fd, &event) == 0) set_.assign(set, ec);
    if (!set_.is_open()) {
      ::close(set);
      return false;
    }
    fd_ = fd;
    return true;
  }
  // Completes once the descriptor has one of the events (a hang-up and an error always count).
  // The set is asked first: that tells a descriptor ready already, and clears what the set still
  // held from before, so that it tells the reactor anew when the descriptor becomes ready.
  template <class Handler>
  void async_wait(std::uint32_t events, Handler&& handler) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd_;
    if (fd_ >= 0 && ::epoll_ctl(set_.native_handle(), EPOLL_CTL_MOD, fd_, &event) == 0 &&
        ::epoll_wait(set_.native_handle(), &event, 1, 0) > 0) {
      asio::post(set_.get_executor(), [handler = std::forward<Handler>(handler), cancelled = cancelled_]() mutable {
        handler(*cancelled ? boost::system::error_code(asio::error::operation_aborted) : boost::system::error_code());
      });
      return;
    }
    set_.async_wait(asio::posix::stream_descriptor::wait_read, std::forward<Handler>(handler));
  }
  // What waits completes as aborted, also a wait that found the descriptor ready.
  void cancel() {
    boost::system::error_code ignored;
    set_.cancel(ignored);
    *cancelled_ = true;
    cancelled_ = std::make_shared<bool>(false);
  }

 private:
  asio::posix::stream_descriptor set_;  // owns the epoll set
  int fd_ = -1;
  std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

// The replies on their way to the output, in order, one line each. A reply is written at once
// when nothing waits before it; what the output does not take waits in the queue and is written
// as the output becomes writable. The queue holds the input back while it is over its bound, and
// lets it go on once it is down to half.
class ReplyWriter {
 public:
  ReplyWriter(asio::any_io_executor executor, int fd, const StdioOptions& options, std::function<void(bool)> hold,
              std::function<void(const std::string&)> give_up)
      : readiness_(executor),
        timer_(executor),
        fd_(::dup(fd)),
        max_queued_(options.max_queued_bytes),
        drain_timeout_(options.drain_timeout),
        hold_(std::move(hold)),
        give_up_(std::move(give_up)) {
    if (fd_ < 0) {
      unusable_ = std::strerror(errno);
      return;
    }
    // Writes to a pipe or socket never block the executor; other outputs (a terminal, a file)
    // are written as they are. A blocking mode belongs to the open file, which the shell, the
    // commands beside and after us and our own standard error may share, so it is left alone:
    // a pipe is written through an open file of our own on it, made non-blocking, and a socket
    // by sends that do not wait. Only where the pipe cannot be opened again is the shared file
    // made non-blocking (given back when the writer ends), and not where standard error is the
    // same pipe, whose log lines would then be refused while the pipe is full.
    out_ = common::unwaiting_output(fd_);
    if (out_.own) {
      ::close(fd_);
      fd_ = out_.fd;
    } else if (out_.may_wait() && !same_as_stderr()) {
      non_blocking_.set(fd_);
    }
    readiness_.watch(fd_);  // a file or a terminal whose writes never wait needs no watch
  }
  ~ReplyWriter() {
    if (fd_ < 0) return;
    non_blocking_.restore();
    readiness_.cancel();
    ::close(fd_);
  }
  ReplyWriter(const ReplyWriter&) = delete;
  ReplyWriter& operator=(const ReplyWriter&) = delete;

  void push(ReplyText&& text) {
    if (unusable_) {
      lost(*std::exchange(unusable_, std::nullopt));
      return;
    }
    if (broken_ || failed_) return;
    text.append("\n");
    const bool was_empty = queue_.empty();
    queued_ += text.size();
    queue_.push_back(Entry{std::move(text), 0, 0});
    if (!waiting_) write_some();
    // After the input ended an emptied queue stopped the drain time: a reply that then waits
    // starts it again, from now.
    if (input_ended_ && was_empty && !queue_.empty()) {
      last_progress_ = std::chrono::steady_clock::now();
      arm();
    }
    update_hold();
  }

  std::size_t queued_bytes() const { return queued_; }
  const std::optional<std::string>& failure() const { return failure_; }

  // The input has ended (or was closed while held back): from now on a client that takes no byte
  // for the drain time has stopped reading.
  void input_ended() {
    if (input_ended_) return;
    input_ended_ = true;
    last_progress_ = std::chrono::steady_clock::now();
    arm();
  }

  // Completes once every reply is written, the client has gone, or it stopped reading (failure()).
  asio::awaitable<void> drain() {
    input_ended();
    if (queue_.empty() || broken_ || failed_) co_return;
    drained_.emplace(timer_.get_executor());
    co_await drained_->wait();
  }

 private:
  struct Entry {
    ReplyText text;
    std::size_t piece;   // the first piece not wholly written
    std::size_t offset;  // bytes of it written
  };

  bool same_as_stderr() const {
    struct stat out {};
    struct stat err {};
    return ::fstat(fd_, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && err.st_dev == out.st_dev &&
           err.st_ino == out.st_ino;
  }

  void write_some() {
    while (!queue_.empty()) {
      // Every waiting piece in one call (IOV_MAX at a time), from where it lies.
      std::vector<iovec> parts;
      for (const auto& entry : queue_) {
        const auto& pieces = entry.text.pieces();
        for (std::size_t i = entry.piece; i < pieces.size() && parts.size() < IOV_MAX; ++i) {
          const std::size_t skip = i == entry.piece ? entry.offset : 0;
          parts.push_back({const_cast<char*>(pieces[i].data()) + skip, pieces[i].size() - skip});
        }
        if (parts.size() >= IOV_MAX) break;
      }
      const auto n = common::write_unwaiting(out_, parts.data(), parts.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        wait_writable();
        return;
      }
      if (n <= 0) {
        lost(n < 0 ? std::strerror(errno) : "no byte taken");
        return;
      }
      consume(static_cast<std::size_t>(n));
    }
    if (input_ended_) finish();
  }

  // The output takes no more replies (a full device, a reader that has gone, no output at all):
  // none can reach the client any more, which is no end of serving but a failure.
  void lost(const std::string& why) {
    broken_ = true;
    failure_ = "standard output could not be written: " + why;
    queue_.clear();
    queued_ = 0;
    finish();
    give_up_(*failure_);
  }

  void consume(std::size_t n) {
    queued_ -= n;
    last_progress_ = std::chrono::steady_clock::now();
    while (n > 0) {
      Entry& entry = queue_.front();
      const auto& pieces = entry.text.pieces();
      const std::size_t left = pieces[entry.piece].size() - entry.offset;
      if (n < left) {
        entry.offset += n;
        return;
      }
      n -= left;
      entry.offset = 0;
      if (++entry.piece == pieces.size()) queue_.pop_front();
    }
  }

  void wait_writable() {
    waiting_ = true;
    readiness_.async_wait(EPOLLOUT, [this](boost::system::error_code ec) {
      if (ec == asio::error::operation_aborted) return;  // the writer may be gone
      waiting_ = false;
      write_some();
      update_hold();
    });
  }

  void update_hold() {
    const bool held = queued_ > max_queued_ || (held_ && queued_ > max_queued_ / 2);
    if (held == held_) return;
    held_ = held;
    if (held) {
      stdio_log()->debug("standard output is not being read: {} bytes of replies wait; input paused", queued_);
    } else {
      stdio_log()->debug("standard output taken again: input resumed");
    }
    hold_(held);
  }

  void arm() {
    if (queue_.empty() || broken_ || failed_) return;
    timer_.expires_at(last_progress_ + drain_timeout_);
    timer_.async_wait([this](boost::system::error_code ec) {
      if (ec == asio::error::operation_aborted || queue_.empty() || broken_ || failed_) return;
      if (std::chrono::steady_clock::now() < last_progress_ + drain_timeout_) {
        arm();  // the client took some since: its time runs from then
        return;
      }
      failed_ = true;
      failure_ = "standard output is not being read: " + std::to_string(queued_) +
                 " bytes of replies were not taken within " + std::to_string(drain_timeout_.count()) +
                 " ms after the input ended";
      readiness_.cancel();
      queue_.clear();
      queued_ = 0;
      finish();
      give_up_(*failure_);
    });
  }

  void finish() {
    if (queue_.empty() || broken_ || failed_) {
      timer_.cancel();
      if (drained_) drained_->set();
    }
  }

  Readiness readiness_;
  asio::steady_timer timer_;
  int fd_;
  common::UnwaitingOutput out_;  // how fd_ is written without waiting
  NonBlockingOutput non_blocking_;
  std::size_t max_queued_;
  std::chrono::milliseconds drain_timeout_;
  std::function<void(bool)> hold_;
  std::function<void(const std::string&)> give_up_;
  std::deque<Entry> queue_;
  std::size_t queued_ = 0;
  bool waiting_ = false;
  bool held_ = false;
  bool broken_ = false;
  bool failed_ = false;
  bool input_ended_ = false;
  std::chrono::steady_clock::time_point last_progress_{};
  std::optional<std::string> failure_;
  std::optional<std::string> unusable_;  // why the output could not be taken on, told at the first reply
  std::optional<AsyncEvent> drained_;
};

// The reader thread: takes lines while the gate lets it and hands them to the executor. While
// held back it reads nothing, but notices a client that closes its input meanwhile.
void read_input(int in_fd, std::shared_ptr<InputGate> gate, asio::any_io_executor executor,
                std::weak_ptr<LineSession> weak, std::function<void()> closed_while_held) {
  // An input open for writing alone (the write end of a pipe) is never readable: it has ended.
  if (const int mode = ::fcntl(in_fd, F_GETFL); mode >= 0 && (mode & O_ACCMODE) == O_WRONLY) {
    asio::post(executor, [weak] {
      if (auto s = weak.lock()) s->on_eof();
    });
    return;
  }
  common::LineReader reader(in_fd);
  reader.set_cancel_fd(gate->wake_fd());
  bool told_closed = false;
  std::string line;
  for (;;) {
    for (auto turn = gate->turn(); turn != InputGate::Turn::Go; turn = gate->turn()) {
      if (turn == InputGate::Turn::Stop) return;
      // A pipe whose writer has gone reports a hang-up whether or not bytes are left in it.
      pollfd fds[2] = {{gate->wake_fd(), POLLIN, 0}, {told_closed ? -1 : in_fd, POLLRDHUP, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[0].revents != 0) gate->clear_wake();
      if (!told_closed && (fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) {
        told_closed = true;
        asio::post(executor, closed_while_held);
      }
    }
    const auto status = reader.next(line);
    if (status == common::LineReader::Status::Error) {
      // Woken through the gate (stopped, or let go while reading) rather than a read error.
      pollfd woken{gate->wake_fd(), POLLIN, 0};
      if (::poll(&woken, 1, 0) > 0) {
        if (gate->stopped()) return;
        gate->clear_wake();
        continue;
      }
    }
    if (status == common::LineReader::Status::Line) {
      const std::size_t bytes = line.size();
      gate->handed_over(bytes);
      asio::post(executor, [weak, gate, text = std::move(line)]() mutable {
        const std::size_t size = text.size();
        if (auto s = weak.lock()) s->on_line(std::move(text));
        gate->handled(size);
      });
      line.clear();
    } else if (status == common::LineReader::Status::TooLong) {
      asio::post(executor, [weak] {
        if (auto s = weak.lock()) s->on_too_long();
      });
    } else {
      asio::post(executor, [weak] {
        if (auto s = weak.lock()) s->on_eof();
      });
      return;
    }
  }
}

// The input read on the executor itself, with no thread: a pipe through an open file of our own
// on it, made non-blocking, a socket by receives that do not wait (the input's own open file is
// shared with the client and perhaps the shell, so its mode is left alone, as for the output).
// Each line goes to the session as it is read, with no hand-over between threads and no queue
// of lines between the two. It reads while the output is not held up, and while held it notices
// a client that closes its input. The executor is run by one thread (as the server runs it): a
// read that found nothing and the wait after it then come before the next look for readiness.
class ExecutorInput : public std::enable_shared_from_this<ExecutorInput> {
 public:
  // Null when the input is neither a pipe that can be opened again nor a socket, or was not
  // opened for reading (the write end of a pipe: opened again, it would be the read end).
  static std::shared_ptr<ExecutorInput> open(asio::any_io_executor executor, int in_fd) {
    struct stat st {};
    const int mode = ::fcntl(in_fd, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) == O_WRONLY || ::fstat(in_fd, &st) != 0) return nullptr;
    int own = -1;
    const bool socket = S_ISSOCK(st.st_mode);
    if (socket) {
      own = ::fcntl(in_fd, F_DUPFD_CLOEXEC, 0);
    } else if (S_ISFIFO(st.st_mode)) {
      const std::string path = "/proc/self/fd/" + std::to_string(in_fd);
      own = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (own < 0) return nullptr;
    std::shared_ptr<ExecutorInput> input(new ExecutorInput(std::move(executor), own, socket));
    if (!input->readiness_.watch(own)) return nullptr;
    return input;
  }
  ~ExecutorInput() { ::close(fd_); }
  ExecutorInput(const ExecutorInput&) = delete;
  ExecutorInput& operator=(const ExecutorInput&) = delete;

  // Reading starts from a handler of its own, as every later read does.
  void start(std::weak_ptr<LineSession> session, std::function<void()> closed_while_held) {
    session_ = std::move(session);
    closed_while_held_ = std::move(closed_while_held);
    asio::post(executor_, [self = shared_from_this()] { self->pump(); });
  }
  // Let go, it reads on from a handler of its own (the writer may be within a reply of the
  // session), and the wait for the end alone gives way to one for more input.
  void hold(bool held) {
    const bool was_held = std::exchange(held_, held);
    if (held || !was_held) return;
    readiness_.cancel();
    asio::post(executor_, [self = shared_from_this()] { self->pump(); });
  }
  void stop() {
    stopped_ = true;
    readiness_.cancel();
  }

 private:
  ExecutorInput(asio::any_io_executor executor, int fd, bool socket)
      : executor_(executor), readiness_(executor), fd_(fd), reader_(fd) {
    reader_.set_socket_unwaiting(socket);
    reader_.set_reads_at_once(kReadsAtOnce);
  }

  // Hands on what can be read now, then waits for more. A client that writes without pause has
  // its lines taken a few at a time, between the executor's other work.
  void pump() {
    for (int lines = 0; !stopped_ && !ended_; ++lines) {
      if (lines == kLinesAtOnce) {
        asio::post(executor_, [self = shared_from_this()] { self->pump(); });
        break;
      }
      if (held_) {
        watch();  // for the input's end
        break;
      }
      const auto status = reader_.next(line_);
      if (status == common::LineReader::Status::WouldBlock) {
        if (reader_.paused()) {
          asio::post(executor_, [self = shared_from_this()] { self->pump(); });
        } else {
          watch();
        }
        break;
      }
      const auto session = session_.lock();
      if (status == common::LineReader::Status::Line) {
        if (session) session->on_line(std::move(line_));
        line_.clear();
      } else if (status == common::LineReader::Status::TooLong) {
        if (session) session->on_too_long();
      } else {  // the end of the input, or a read that failed
        ended_ = true;
        if (session) session->on_eof();
      }
    }
  }

  // Waits until the input has more or ends (at most one wait at a time). Held, it waits for the
  // end alone: bytes left unread in the input do not wake it.
  void watch() {
    if (watching_ || stopped_ || ended_ || (told_closed_ && held_)) return;
    watching_ = true;
    const bool held = held_;
    readiness_.async_wait(held ? EPOLLRDHUP : EPOLLIN | EPOLLRDHUP,
                          [self = shared_from_this(), held](boost::system::error_code ec) {
                            self->watching_ = false;
                            if (ec == asio::error::operation_aborted || self->stopped_) return;
                            if (held) {
                              // The reactor may tell of readiness it saw before this wait began:
                              // the end is asked for. A pipe whose writer has gone reports a
                              // hang-up whether or not bytes are left in it.
                              pollfd fd{self->fd_, POLLRDHUP, 0};
                              if (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) {
                                self->told_closed_ = true;
                                self->closed_while_held_();
                              }
                            }
                            self->pump();
                          });
  }

  static constexpr int kLinesAtOnce = 64;
  static constexpr int kReadsAtOnce = 16;  // a megabyte of one line a turn

  asio::any_io_executor executor_;
  Readiness readiness_;
  int fd_;  // the open file read, ours
  common::LineReader reader_;
  std::weak_ptr<LineSession> session_;
  std::function<void()> closed_while_held_;
  std::string line_;
  bool held_ = false;
  bool stopped_ = false;
  bool ended_ = false;
  bool watching_ = false;
  bool told_closed_ = false;
};

}  // namespace

asio::awaitable<common::Status> serve_stdio(std::shared_ptr<RequestHandler> handler, StdioOptions options) {
  if (options.out_fd == STDOUT_FILENO) prepare_stdout_pipe(options.out_fd);
  const auto executor = co_await asio::this_coro::executor;
  // A pipe or a socket is read on the executor; anything else (a file, a terminal, a pipe that
  // cannot be opened again) by a thread of its own, whose blocking reads work on all of them.
  const auto input = ExecutorInput::open(executor, options.in_fd);
  auto gate = std::make_shared<InputGate>(options.max_queued_bytes);
  std::weak_ptr<LineSession> weak_session;
  // Made before the writer, which then leaves these signals to it (it gives the output's mode
  // back itself as serving ends).
  asio::signal_set signals(executor);
  if (options.end_on_signals) {
    boost::system::error_code ignored;
    signals.add(SIGTERM, ignored);
    signals.add(SIGINT, ignored);
    // A hang-up (the terminal closed, the parent session gone) ends the session as SIGTERM does,
    // unless the program was started to outlive it (the signal ignored).
    struct sigaction hangup {};
    if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) signals.add(SIGHUP, ignored);
  }
  ReplyWriter writer(
      executor, options.out_fd, options,
      [gate, input](bool held) {
        if (input) {
          input->hold(held);
        } else {
          gate->hold(held);
        }
      },
      // Posted: the writer may be within the session's own reply.
      [executor, &weak_session](const std::string& error) {
        asio::post(executor, [weak = weak_session, error] {
          if (auto s = weak.lock()) s->abandon(error);
        });
      });
  auto session = std::make_shared<LineSession>(
      executor, std::move(handler), [&writer](ReplyText&& line) { writer.push(std::move(line)); }, kMaxRequestsInFlight,
      options.end_of_input_grace);
  weak_session = session;
  if (options.end_on_signals) {
    signals.async_wait([weak = weak_session](const boost::system::error_code& ec, int signal) {
      auto self = weak.lock();
      if (ec || !self) return;
      stdio_log()->info("signal {}: ending the session as at the end of input", signal);
      self->on_eof();
    });
  }
  std::thread reader;
  if (input) {
    input->start(weak_session, [&writer] { writer.input_ended(); });
  } else {
    // The reader thread owns no state of the session: it only posts what it read.
    reader = std::thread(read_input, options.in_fd, gate, executor, weak_session, [&writer] { writer.input_ended(); });
  }
  auto status = co_await session->wait();
  signals.cancel();
  co_await writer.drain();
  // The input reads nothing more; the reader thread is woken wherever it waits and ends.
  if (input) {
    input->stop();
  } else {
    gate->stop();
    reader.join();
  }
  if (writer.failure()) co_return session_outcome(writer.failure());
  co_return status;
}

}  // namespace tessaly::mcp
