#pragma once
// The JSON-RPC 2.0 layer: turns one incoming text into a request, a notification or a response
// (or a ready error reply), and frames results and errors. It knows ids and error objects, not
// tools: a RequestHandler answers the methods. ProtocolSession is the part of an MCP session that
// both transports share: the initialize gate, batches, the in-flight limits and the running
// calls, which end with the session or the connection that carried them.

#include "protocol/reply_text.h"
#include "protocol/request_handler.h"
#include "protocol/rpc_error.h"

#include "util/async_mutex.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::mcp::jsonrpc {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kServerBusy = -32000;

struct Message {
  enum class Kind { Request, Notification, Response, Invalid } kind = Kind::Invalid;
  json id;  // requests: a string or an integer
  // An integer id beyond 64 bits (read as a double) as it came, so that replies echo it exactly.
  std::optional<std::string> id_text;
  // The same for params.requestId (a cancellation names its request by it).
  std::optional<std::string> request_id_text;
  std::string method;         // requests and notifications
  json params;                // null when absent
  std::string invalid_reply;  // Invalid: the error reply to send
};

// Parses with the nesting limit; malformed input becomes an Invalid message with its error reply.
Message parse_message(std::string_view text);
// id_text: the raw text of the object's `id` when the reader took it for floating point;
// request_id_text: the same for its params' `requestId`.
Message message_from_value(json value, std::optional<std::string> id_text = std::nullopt,
                           std::optional<std::string> request_id_text = std::nullopt);

// The replies carry the id as id_text when it is set (a Message's id_text), else as JSON.
std::string result_reply(const json& id, const nlohmann::ordered_json& result,
                         const std::optional<std::string>& id_text = std::nullopt);
// The same, written in the buffer of the result's largest string (a tool's long text), which
// is taken from the result.
std::string result_reply(const json& id, nlohmann::ordered_json&& result,
                         const std::optional<std::string>& id_text = std::nullopt);
// The same around a result already written as JSON text, which keeps its pieces.
ReplyText result_reply(const json& id, ReplyText&& result_text,
                       const std::optional<std::string>& id_text = std::nullopt);
std::string error_reply(const json& id, const RpcError& error,
                        const std::optional<std::string>& id_text = std::nullopt);
// The -32603 reply for a handler that threw. A plain function, so that coroutines call it instead
// of building an RpcError temporary themselves (g++ 12 destroys such temporaries twice there).
std::string internal_error_reply(const json& id, const std::string& what, const std::optional<std::string>& id_text);

// Runs a request through the handler and frames its reply; notifications and responses give none.
boost::asio::awaitable<std::optional<ReplyText>> dispatch(RequestHandler& handler, Message message);

bool is_initialize_request(const Message& message);

// One incoming text: a single message, or a batch (a JSON array of messages).
struct Incoming {
  bool batch = false;
  std::vector<Message> messages;
  std::string invalid_reply;  // set when the text as a whole is refused (unreadable, empty batch)
};
Incoming parse_incoming(std::string_view text);

// The revision whose sessions may send batches; the other revisions have none.
inline constexpr const char* kBatchRevision = "2025-03-26";
// The revisions this server speaks, for the transports' version header.
bool is_supported_protocol_version(std::string_view version);

// How a request is admitted:
//   Ordinary: counts against the session's in-flight limit and the server's shared budget;
//   Wait: a call that mostly waits (wait_for_*, confirmations, replays): counted apart, with a
//         generous bound of its own per session, so that waits never starve ordinary calls;
//   Always: initialize and the emergency-stop tools: admitted whatever else runs (bounded apart).
enum class Admission { Ordinary, Wait, Always };
Admission admission_of(const Message& message);
inline constexpr std::size_t kMaxWaitsPerSession = 1024;
inline constexpr std::size_t kMaxAlwaysPerSession = 64;

// Requests in flight across every session of a server (HTTP), beside each session's own limit.
struct InFlightBudget {
  std::size_t limit = 0;
  std::size_t used = 0;
};

inline const std::string kSessionEnded = "Request cancelled: the session has ended";
inline const std::string kServerStopping = "Request cancelled: the server is shutting down";
inline const std::string kClientCancelled = "Request cancelled by the client";

// One running request. Cancelling it ends its waits (they are asio operations, which the call's
// cancellation signal reaches) and frees its slot at once; its reply is then dropped.
struct Call {
  explicit Call(const boost::asio::any_io_executor& ex) : done(ex) {}
  json id;
  std::optional<std::string> id_text;
  AsyncEvent done;
  std::optional<ReplyText> reply;
  bool finished = false;  // the slot is free: answered or cancelled
  bool cancelled = false;
  bool initialize = false;
  Admission admission = Admission::Ordinary;
  std::string cancel_reason;  // the error text a cancelled call answers where an answer is owed
  boost::asio::cancellation_signal signal;
};

// What one incoming text started: the calls it runs and the replies known at once.
class Exchange {
 public:
  explicit Exchange(const boost::asio::any_io_executor& ex) : done_(ex) {}
  bool has_requests() const { return requests_ > 0; }
  // Completes when every call has answered or was cancelled.
  boost::asio::awaitable<void> wait();
  // Calls `callback` once, when every call has answered or was cancelled: a transport that only
  // needs to know when to send the reply waits without a timer or a task of its own. It runs
  // within the ending of the last call (inside the session's own work), so it must not re-enter
  // the session; it may post what it does.
  void on_done(std::function<void()> callback);
  bool is_done() const { return pending_ == 0; }
  // A single request refused because the session or the server has too many in flight.
  bool busy() const { return busy_; }
  // The text to send back: the one reply, or the batch's array; empty when nothing answers.
  // Cancelled calls answer with their reason as an error when `answer_cancelled`, else not at all.
  // The replies are moved out (a screenshot's reply is not copied on its way to the transport),
  // so it is taken once, when the exchange is done.
  ReplyText take_reply_text(bool answer_cancelled = false);
  // Set when the session cannot go on (its first message was not initialize).
  const std::optional<std::string>& session_error() const { return session_error_; }

 private:
  friend class ProtocolSession;
  void call_ended();
  bool batch_ = false;
  bool busy_ = false;
  std::size_t requests_ = 0;
  std::size_t pending_ = 0;
  std::vector<std::string> immediate_;
  std::vector<std::shared_ptr<Call>> calls_;
  std::optional<std::string> session_error_;
  AsyncEvent done_;
  std::function<void()> on_done_;
};

// The protocol side of one MCP session, shared by the transports: the initialize gate (the first
// message must be the initialize request), the batch rule (only for a session that agreed to
// the batch revision), the limit of requests in flight, and the calls that belong to the session
// so that they end with it.
class ProtocolSession : public std::enable_shared_from_this<ProtocolSession> {
 public:
  ProtocolSession(boost::asio::any_io_executor executor, std::shared_ptr<RequestHandler> handler,
                  std::size_t max_in_flight, bool require_initialize = true,
                  std::shared_ptr<InFlightBudget> shared_budget = nullptr);

  // Starts what the text carries. Requests run concurrently; notifications are handled at once.
  std::shared_ptr<Exchange> receive(Incoming incoming);

  // Ends every running call of the session (its client or the session itself has gone).
  void cancel_all(const std::string& reason = kSessionEnded);
  // Ends the calls of one exchange (the connection that carried it has gone).
  void cancel(Exchange& exchange, const std::string& reason = kSessionEnded);

  // Calls `callback` once no call of the session runs any more (at once when none does): a
  // cancelled call frees its slot at once, but its task goes on until its waits have ended, and
  // it still hands its audit and history rows over as it ends. A single callback is kept.
  void on_calls_ended(std::function<void()> callback);

  // Every running call, of every admission class.
  std::size_t in_flight() const { return in_flight_ + waits_ + always_; }
  bool initialized() const { return initialized_; }
  // Something came after the initialize request: the client uses the session.
  bool past_initialize() const { return past_initialize_; }
  RequestHandler& handler() { return *handler_; }

 private:
  void start_call(const std::shared_ptr<Exchange>& exchange, Message message, Admission admission);
  void finish(const std::shared_ptr<Call>& call, const std::shared_ptr<Exchange>& exchange);
  void cancel_call(const std::shared_ptr<Call>& call, Exchange* exchange, const std::string& reason);
  // notifications/cancelled: the client no longer wants the answer to one of its requests.
  void cancel_request(const Message& notification);

  boost::asio::any_io_executor executor_;
  std::shared_ptr<RequestHandler> handler_;
  std::size_t max_in_flight_;
  bool require_initialize_;
  std::shared_ptr<InFlightBudget> shared_budget_;
  bool initialized_ = false;
  bool past_initialize_ = false;
  std::size_t in_flight_ = 0;  // ordinary calls
  std::size_t waits_ = 0;
  std::size_t always_ = 0;
  void release_slot(const Call& call);
  std::list<std::pair<std::shared_ptr<Call>, std::weak_ptr<Exchange>>> running_;
  std::function<void()> on_calls_ended_;
};

}  // namespace tessaly::mcp::jsonrpc
