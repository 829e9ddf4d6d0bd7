#include "transport/stdio_transport.h"

#include "protocol/jsonrpc.h"
#include "tessaly/common/line_reader.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tessaly::mcp {

namespace asio = boost::asio;

LineSession::LineSession(asio::any_io_executor executor, std::shared_ptr<RequestHandler> handler, Sink sink,
                         std::size_t max_in_flight)
    : executor_(executor),
      protocol_(std::make_shared<jsonrpc::ProtocolSession>(executor, std::move(handler), max_in_flight)),
      sink_(std::move(sink)),
      done_(executor) {}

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
  if (done_.is_set()) return;
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;  // blank lines carry nothing
  receiving_ = true;
  auto exchange = protocol_->receive(jsonrpc::parse_incoming(line));
  receiving_ = false;
  if (exchange->session_error()) {
    fail(*exchange->session_error());
    return;
  }
  if (exchange->is_done()) {
    if (auto text = exchange->take_reply_text(); !text.empty()) sink_(text);
    return;
  }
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
  if (done_.is_set()) return;
  if (auto text = exchange->take_reply_text(); !text.empty()) sink_(text);
}

void LineSession::on_eof() {
  if (done_.is_set()) return;
  if (!protocol_->initialized()) {
    fail("connection closed: initialize request");
    return;
  }
  // The client has gone: nothing can reach it any more, so its calls end now, unanswered.
  done_.set();
  protocol_->cancel_all();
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

bool write_line(int fd, const ReplyText& text) {
  // Every piece and the newline in one call (IOV_MAX pieces at a time), from where they lie: a
  // reply of many megabytes is neither joined into one string nor copied to append a byte.
  static const char newline = '\n';
  std::vector<iovec> parts;
  parts.reserve(text.pieces().size() + 1);
  for (const auto& piece : text.pieces()) parts.push_back({const_cast<char*>(piece.data()), piece.size()});
  parts.push_back({const_cast<char*>(&newline), 1});
  std::size_t first = 0;
  while (first < parts.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX));
    const auto n = ::writev(fd, parts.data() + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n <= 0) return false;  // the reader has gone; nothing more can reach it
    // Past what was written: whole parts dropped, the part written in part shortened.
    auto left = static_cast<std::size_t>(n);
    while (left > 0 && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (left > 0) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

void prepare_stdout_pipe(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  // Refused past the system's limit for unprivileged processes: the pipe keeps its size then.
  if (::fcntl(fd, F_GETPIPE_SZ) < kPipeBytes) (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

asio::awaitable<common::Status> serve_stdio(std::shared_ptr<RequestHandler> handler) {
  prepare_stdout_pipe(STDOUT_FILENO);
  const auto executor = co_await asio::this_coro::executor;
  auto session = std::make_shared<LineSession>(executor, std::move(handler),
                                               [](const ReplyText& line) { write_line(STDOUT_FILENO, line); });
  // The reader thread owns no state of the session: it only posts what it read.
  std::thread([executor, weak = std::weak_ptr<LineSession>(session)] {
    common::LineReader reader(STDIN_FILENO);
    std::string line;
    for (;;) {
      const auto status = reader.next(line);
      if (status == common::LineReader::Status::Line) {
        asio::post(executor, [weak, text = std::move(line)]() mutable {
          if (auto s = weak.lock()) s->on_line(std::move(text));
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
  }).detach();
  co_return co_await session->wait();
}

}  // namespace tessaly::mcp
