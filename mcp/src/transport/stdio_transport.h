#pragma once
// MCP over lines: one JSON-RPC message (or batch) per line each way. The session reads lines
// handed to it (from standard input in the program, from a test directly), runs requests through
// the protocol session, and writes each reply as one line through the sink.
//
// The first valid message must be the initialize request; anything else ends the session with
// an error, as does the end of input before it. After the end of input the calls still running
// are given a short grace to be answered (a client that piped its requests in still reads);
// those still running after it are cancelled unanswered, and the log says how many.
//
// Over the process's standard output, replies the client has not taken yet wait in a queue that
// is written as the output takes more, so the executor goes on serving (the link to the
// application, its timers) whatever the client does. While the queue holds more than a bound, no
// more input lines are taken: the client's own writes then block, and nothing is dropped. At the
// end of input the replies still owed are written, but a client that takes none of them for the
// drain time has stopped reading: the server gives up on it with an error. An output that takes
// no replies at all (a full device, a reader that has gone) ends the session with an error too.

#include "protocol/jsonrpc.h"
#include "util/async_mutex.h"
#include "tessaly/common/result.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::mcp {

inline constexpr std::size_t kMaxRequestsInFlight = 64;

// How long the calls still running when the input ends may take to be answered: long enough for
// what a client piping requests in asked last, short enough that a client closing its input to
// end the server sees it end promptly.
inline constexpr std::chrono::milliseconds kEndOfInputGrace{1'000};
// How long serving then waits for the calls it cancelled to end (and hand over their rows).
inline constexpr std::chrono::milliseconds kCancelledCallsBound{10'000};

class LineSession : public std::enable_shared_from_this<LineSession> {
 public:
  using Sink = std::function<void(ReplyText&& line)>;

  LineSession(boost::asio::any_io_executor executor, std::shared_ptr<RequestHandler> handler, Sink sink,
              std::size_t max_in_flight = kMaxRequestsInFlight,
              std::chrono::milliseconds end_of_input_grace = kEndOfInputGrace);

  // Both are called on the session's executor.
  void on_line(std::string line);
  void on_too_long();
  void on_eof();

  // Completes when the input has ended and every request has been answered, or at once when the
  // session failed (its error text). Calls still running when the input ends are given the grace
  // to end and be answered (a client that closed its input may still read); those that run past
  // it are cancelled and end unanswered (the session completes once their tasks have ended), and
  // an initialize not answered by then fails the session.
  boost::asio::awaitable<common::Status> wait();
  // Ends the session with an error (its client can no longer be served); its calls are cancelled.
  void abandon(std::string error) { fail(std::move(error)); }

  std::size_t in_flight() const { return protocol_->in_flight(); }

 private:
  void fail(std::string error);
  // Writes the reply of an exchange whose calls have ended (unless the session has) and lets it go.
  void answer(std::list<std::shared_ptr<jsonrpc::Exchange>>::iterator held);
  // After the input ended: the session is over once nothing more is owed, or the grace has passed.
  void end_if_answered();
  void grace_passed();

  boost::asio::any_io_executor executor_;
  std::shared_ptr<jsonrpc::ProtocolSession> protocol_;
  Sink sink_;
  std::optional<std::string> error_;
  AsyncEvent done_;
  // The exchanges whose calls still run, each until its reply is written (or dropped).
  std::list<std::shared_ptr<jsonrpc::Exchange>> open_;
  bool receiving_ = false;                      // within the protocol's handling of a line
  const jsonrpc::Exchange* opening_ = nullptr;  // the initialize request's, until it is answered
  bool opened_ = false;                         // initialize has been answered
  bool input_ended_ = false;
  bool unanswered_ = false;  // past the grace: the calls still running were cancelled, and get no reply
  std::chrono::milliseconds grace_;
  boost::asio::steady_timer grace_timer_;
};

// Gives a pipe on the descriptor room for kPipeBytes (where the system allows), so that a reply
// of megabytes crosses to the client in a few large writes instead of one per 64 KiB; anything
// else is left as it is.
inline constexpr int kPipeBytes = 1 << 20;
void prepare_stdout_pipe(int fd);

// The reply bytes that may wait for the client before input is held back (a reply larger than
// this is still taken whole), and how long a client may leave owed replies untaken after its
// input ended.
inline constexpr std::size_t kMaxQueuedReplyBytes = 4u << 20;
inline constexpr std::chrono::milliseconds kDrainTimeout{30'000};

struct StdioOptions {
  int in_fd = 0;
  int out_fd = 1;
  std::size_t max_queued_bytes = kMaxQueuedReplyBytes;
  std::chrono::milliseconds drain_timeout = kDrainTimeout;
  std::chrono::milliseconds end_of_input_grace = kEndOfInputGrace;
  // SIGTERM and SIGINT end the session as the end of the input does (the calls running get the
  // grace, those past it are cancelled with their rows kept), then serving ends. The program
  // sets it; a process that serves beside other work keeps its own handling of the signals.
  bool end_on_signals = false;
};

// Serves the handler over standard input and output until the input ends and the replies owed
// are written. Standard input is read on the executor when it is a pipe or a socket, otherwise
// (a file, /dev/null, a terminal) by a thread of its own; either waits while the output is held up.
boost::asio::awaitable<common::Status> serve_stdio(std::shared_ptr<RequestHandler> handler, StdioOptions options = {});

}  // namespace tessaly::mcp
