/*
 * Turns one incoming text into messages, runs the requests among them as coroutines and builds the
 * text that goes back. parse_incoming yields an Incoming; ProtocolSession::receive applies the
 * initialize gate, the batch rule and the limits, then start_call spawns dispatch for each
 * admitted request. When a call ends or is cancelled, its slot is released and its Exchange counts
 * down, and at zero the transport can take the reply text. The counters, the flags and the
 * running_ list are plain members without a lock, so calls into one session must not overlap on
 * different threads.
 */
#include "protocol/jsonrpc.h"

#include "tessaly/common/json.h"
#include "tessaly/common/json_writer.h"
#include "tessaly/common/jsonrpc.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>

#include <algorithm>
#include <utility>

namespace tessaly::mcp::jsonrpc {

namespace asio = boost::asio;
using ordered_json = nlohmann::ordered_json;

namespace {

// The raw text counts only beside a floating-point id. A double cannot hold every large integer:
// 18446744073709551617 would become 18446744073709551616, and the client could not match the reply
// to its request.
void write_id(std::string& out, const json& id, const std::optional<std::string>& id_text) {
  if (id_text && id.is_number_float()) {
    out += *id_text;
  } else {
    common::write_json(out, id);
  }
}

// The id goes only into the finished reply text; the message's own id stays null. receive and
// dispatch therefore just forward invalid_reply and never build this error themselves.
Message invalid(const json& id, const std::optional<std::string>& id_text, int code, std::string message) {
  Message m;
  m.kind = Message::Kind::Invalid;
  m.invalid_reply = error_reply(id, RpcError{code, std::move(message), nullptr}, id_text);
  return m;
}

// Digits with an optional minus sign: an integer, however large.
bool integer_literal(std::string_view text) {
  // One minus sign at most is dropped, so "-" leaves nothing and fails, as does "--5". "2.0" and
  // "1e30" fail at the point and at the letter.
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A string or an integer; an integer beyond 64 bits arrives as a double with its raw text.
bool valid_id(const json& id, const std::optional<std::string>& id_text) {
  // 7 and "7" pass. 7.0 is a double whose text has a point, so it is refused, as are null, true,
  // arrays and objects.
  return id.is_string() || id.is_number_integer() || (id.is_number_float() && id_text && integer_literal(*id_text));
}

// Whether two ids were written alike: strings by their text, integers by their value (one text
// each), and integers beyond 64 bits (doubles) by their raw text, never by the double they became
// (two such ids can share one). A string is never a number, and a number with a fraction or an
// exponent names no request.
bool same_id(const json& a, const std::optional<std::string>& a_text, const json& b,
             const std::optional<std::string>& b_text) {
  // With one string among the two, both must be strings: the id "7" does not match the id 7.
  if (a.is_string() || b.is_string()) return a.is_string() && b.is_string() && a == b;
  // Handled before the plain comparison because the JSON library compares an integer with a double
  // by value, which would make 5 equal 5.0. Here a single double among the two already means no
  // match.
  if (a.is_number_float() || b.is_number_float()) {
    return a.is_number_float() && b.is_number_float() && a_text && b_text && *a_text == *b_text &&
           integer_literal(*a_text);
  }
  return a.is_number_integer() && b.is_number_integer() && a == b;
}

// A reply up to its result or error member: {"id":<id>,"jsonrpc":"2.0","<member>":
std::string reply_head(const json& id, const std::optional<std::string>& id_text, const char* member,
                       std::size_t room = 0) {
  // The id is rendered on its own first, since the shared helper takes it as finished JSON text.
  std::string id_json;
  write_id(id_json, id, id_text);
  return common::jsonrpc::reply_head(id_json, member, room);
}

}  // namespace

// Written straight into one text: the result (a screenshot's megabytes) is neither copied into
// an envelope nor escaped byte by byte.
std::string result_reply(const json& id, const ordered_json& result, const std::optional<std::string>& id_text) {
  std::string out = reply_head(id, id_text, "result");
  common::write_json(out, result);
  out += '}';
  return out;
}

std::string result_reply(const json& id, ordered_json&& result, const std::optional<std::string>& id_text) {
  return common::json_text_in_place(std::move(result), reply_head(id, id_text, "result"), "}");
}

ReplyText result_reply(const json& id, ReplyText&& result_text, const std::optional<std::string>& id_text) {
  // The single-piece test also makes front() valid below. The reserved room is the result's size
  // plus one byte for the closing brace. With no piece, several pieces or a larger text, the
  // pieces are moved behind the head instead.
  if (result_text.pieces().size() == 1 && result_text.size() <= ReplyText::kJoinBytes) {
    // One small piece: the reply is one string, as the joining below makes it, reserved once.
    std::string out = reply_head(id, id_text, "result", result_text.size() + 1);
    out += result_text.pieces().front();
    out += '}';
    return out;
  }
  ReplyText out(reply_head(id, id_text, "result"));
  out.append(std::move(result_text));
  out.append("}");
  return out;
}

std::string error_reply(const json& id, const RpcError& error, const std::optional<std::string>& id_text) {
  // The error object is written complete with its own braces; the brace added at the end closes
  // the envelope that reply_head opened.
  std::string out = reply_head(id, id_text, "error");
  common::write_json(out, common::jsonrpc::error_object(error.code, error.message, error.data));
  out += '}';
  return out;
}

std::string internal_error_reply(const json& id, const std::string& what, const std::optional<std::string>& id_text) {
  return error_reply(id, RpcError{-32603, "Internal error: " + what, nullptr}, id_text);
}

Message parse_message(std::string_view text) {
  auto parsed = common::parse_json_limited(text);
  // The reply carries a null id because no id could be read from the text. Nesting that is too
  // deep changes only the wording; the code stays kParseError.
  if (!parsed) {
    return invalid(nullptr, std::nullopt, kParseError,
                   parsed.too_deep ? "Parse error: nesting too deep" : "Parse error");
  }
  return message_from_value(std::move(*parsed.value), std::move(parsed.id_text), std::move(parsed.request_id_text));
}

// The kind matters as much as the name: an "initialize" without an id is a notification and does
// not pass the gate in receive.
bool is_initialize_request(const Message& message) {
  return message.kind == Message::Kind::Request && message.method == "initialize";
}

// The message is taken by value so that the coroutine owns the method and params that the handler
// reads across its suspensions. The handler is only a reference: the caller must keep it alive
// until the coroutine ends, which start_call does by holding the session.
boost::asio::awaitable<std::optional<ReplyText>> dispatch(RequestHandler& handler, Message message) {
  switch (message.kind) {
    case Message::Kind::Invalid:
      // An empty reply marks a malformed notification, which must not be answered, so it gives no
      // text at all.
      co_return message.invalid_reply.empty() ? std::nullopt : std::optional<ReplyText>(message.invalid_reply);
    case Message::Kind::Response: co_return std::nullopt;
    case Message::Kind::Notification:
      handler.handle_notification(message.method, message.params);
      co_return std::nullopt;
    case Message::Kind::Request: break;
  }
  auto outcome = co_await handler.handle_request(message.method, message.params);
  if (auto* error = std::get_if<RpcError>(&outcome)) co_return error_reply(message.id, *error, message.id_text);
  if (auto* text = std::get_if<ReplyText>(&outcome))
    co_return result_reply(message.id, std::move(*text), message.id_text);
  co_return result_reply(message.id, std::move(std::get<ordered_json>(outcome)), message.id_text);
}

namespace {

// The message of an object's members, looked up by name (null when absent): the same decisions
// whether the object was built whole or read member by member.
template <class Find>
Message message_from_members(Find&& find, std::optional<std::string> id_text,
                             std::optional<std::string> request_id_text) {
  // find must return pointers that stay valid during the whole function, and to values that may be
  // changed: the method and the params are moved out through them.
  json* const id_value = find("id");
  // A null id counts as no id, so {"id":null,"method":"x"} becomes a notification and gets no
  // answer.
  const bool has_id = id_value != nullptr && !id_value->is_null();
  const bool good_id = has_id && valid_id(*id_value, id_text);
  // An id of the wrong type, such as 1.5 or true, is not echoed; the reply has a null id.
  if (has_id && !good_id) return invalid(nullptr, std::nullopt, kInvalidRequest, "Invalid Request: bad id");
  const json id = good_id ? *id_value : json(nullptr);
  // From here on id_text is set only when the id is a double, so a stray text never travels with a
  // string or an ordinary integer.
  if (!good_id || !id.is_number_float()) id_text.reset();
  // The value must be the string "2.0"; the number 2.0 is refused. A message without an id is
  // answered here too, with a null id.
  const json* version = find("jsonrpc");
  if (version == nullptr || *version != "2.0")
    return invalid(id, id_text, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"");
  json* const method = find("method");
  if (method == nullptr) {
    // A response is never answered, also one with a null id (the answer to an unreadable
    // message): replying to it could start an endless exchange of error replies.
    if (find("result") != nullptr || find("error") != nullptr) {
      Message m;
      m.kind = Message::Kind::Response;
      m.id = id;
      m.id_text = std::move(id_text);
      return m;
    }
    return invalid(id, id_text, kInvalidRequest, "Invalid Request");
  }
  if (!method->is_string()) return invalid(id, id_text, kInvalidRequest, "Invalid Request: method must be a string");
  Message m;
  m.kind = has_id ? Message::Kind::Request : Message::Kind::Notification;
  m.id = id;
  m.id_text = std::move(id_text);
  m.method = std::move(method->get_ref<std::string&>());
  if (json* const params = find("params"); params != nullptr) {
    if (!params->is_object() && !params->is_null()) {
      // A notification gets a default Message, which is Invalid with an empty reply and so is
      // dropped silently. The id text is read from m because it was moved there above.
      return has_id ? invalid(id, m.id_text, -32602, "Invalid params: params must be an object") : Message{};
    }
    m.params = std::move(*params);
    // For null params both sides become end(), so the test below skips them. The raw text is kept
    // only beside a double, the same rule as for id_text.
    const auto request_id = m.params.is_object() ? m.params.find("requestId") : m.params.end();
    if (request_id != m.params.end() && request_id->is_number_float()) m.request_id_text = std::move(request_id_text);
  }
  return m;
}

}  // namespace

Message message_from_value(json value, std::optional<std::string> id_text, std::optional<std::string> request_id_text) {
  // Catches batch elements and lone values that are no objects, such as 5 or a nested array; they
  // have no id to echo.
  if (!value.is_object()) return invalid(nullptr, std::nullopt, kInvalidRequest, "Invalid Request");
  return message_from_members(
      [&value](const char* name) -> json* {
        const auto it = value.find(name);
        return it == value.end() ? nullptr : &*it;
      },
      std::move(id_text), std::move(request_id_text));
}

namespace {

// Uses the same code as the error for a cancelled call, so only the message text tells the two
// apart.
std::string busy_reply(const json& id, const std::optional<std::string>& id_text) {
  return error_reply(id, RpcError{kServerBusy, "Too many requests in flight", nullptr}, id_text);
}

}  // namespace

Incoming parse_incoming(std::string_view text) {
  Incoming in;
  // A single message (nearly every line) is read member by member: its few members are looked
  // up where they lie instead of built into an object first. The params are built as ever.
  if (auto object = common::read_json_object_members(text); object.members) {
    // object lives until the return, so the pointers that find hands out stay valid while the
    // message is built.
    in.messages.push_back(message_from_members([&object](const char* name) { return object.find(name); },
                                               std::move(object.id_text), std::move(object.request_id_text)));
    return in;
  }
  // Reached when the member read gave no members. The full parse then decides between a parse
  // error, a batch and a single value; a single value that is no object is refused by
  // message_from_value.
  auto parsed = common::parse_json_limited(text);
  if (!parsed) {
    in.invalid_reply =
        invalid(nullptr, std::nullopt, kParseError, parsed.too_deep ? "Parse error: nesting too deep" : "Parse error")
            .invalid_reply;
    return in;
  }
  json& value = *parsed.value;
  if (value.is_array()) {
    in.batch = true;
    if (value.empty()) {
      in.invalid_reply = invalid(nullptr, std::nullopt, kInvalidRequest, "Invalid Request: empty batch").invalid_reply;
      return in;
    }
    in.messages.reserve(value.size());
    // Each list pairs an element's index with its raw text, and its cursor moves only on a match,
    // so the entries must come in ascending order. With one entry for index 2 in a batch of three,
    // elements 0 and 1 get no text and element 2 takes it.
    auto raw = parsed.element_id_texts.begin();
    auto raw_request = parsed.element_request_id_texts.begin();
    for (std::size_t i = 0; i < value.size(); ++i) {
      std::optional<std::string> id_text;
      std::optional<std::string> request_id_text;
      if (raw != parsed.element_id_texts.end() && raw->first == i) id_text = std::move((raw++)->second);
      if (raw_request != parsed.element_request_id_texts.end() && raw_request->first == i) {
        request_id_text = std::move((raw_request++)->second);
      }
      in.messages.push_back(message_from_value(std::move(value[i]), std::move(id_text), std::move(request_id_text)));
    }
    return in;
  }
  in.messages.push_back(
      message_from_value(std::move(value), std::move(parsed.id_text), std::move(parsed.request_id_text)));
  return in;
}

// Looks only at the method and, for tools/call, at the tool name in the params. A missing name or
// one that is no string counts as Ordinary, so a malformed call still uses up a normal slot.
Admission admission_of(const Message& message) {
  using namespace std::string_view_literals;  // views: compared by length first, with no strlen
  if (message.method == "initialize"sv) return Admission::Always;
  if (message.method != "tools/call"sv || !message.params.is_object()) return Admission::Ordinary;
  const auto name = message.params.find("name");
  if (name == message.params.end() || !name->is_string()) return Admission::Ordinary;
  const std::string_view tool = name->get_ref<const std::string&>();
  // Names are compared exactly. A new tool that must get in under full load has to be listed here,
  // otherwise it competes with the ordinary calls.
  if (tool == "emergency_stop" || tool == "get_emergency_status" || tool == "deactivate_emergency_stop") {
    return Admission::Always;
  }
  if (tool.starts_with("wait_for_") || tool == "skill_exec" || tool == "set_trust_policy" ||
      tool == "replay_workflow" || tool == "verify_action_result") {
    return Admission::Wait;
  }
  return Admission::Ordinary;
}

bool is_supported_protocol_version(std::string_view version) {
  // Exact matches, with no notion of older or newer. Adding a revision here does not allow batches
  // in it; receive ties those to kBatchRevision alone.
  return version == "2024-11-05" || version == "2025-03-26" || version == "2025-06-18";
}

asio::awaitable<void> Exchange::wait() {
  // done_ is set only by call_ended, so an exchange that started no call, such as one
  // notification, must return here without waiting on it.
  if (pending_ > 0) co_await done_.wait();
}

void Exchange::on_done(std::function<void()> callback) {
  // With nothing pending the callback runs at once, inside this call. Otherwise it is stored, and
  // a second callback replaces the first.
  if (pending_ == 0) {
    callback();
    return;
  }
  on_done_ = std::move(callback);
}

void Exchange::call_ended() {
  // With two calls pending, the first end leaves 1 and returns; the second reaches 0 and goes on.
  // The zero test keeps the unsigned counter from wrapping.
  if (pending_ == 0 || --pending_ > 0) return;
  done_.set();
  // The member is emptied before the callback runs, so it runs once even if it leads back here.
  if (on_done_) std::exchange(on_done_, nullptr)();
}

ReplyText Exchange::take_reply_text(bool answer_cancelled) {
  if (!batch_ && immediate_.empty() && calls_.size() == 1) {  // one call's reply, as the parts below give it
    const auto& call = calls_.front();
    if (call->cancelled && answer_cancelled) {
      return error_reply(call->id, RpcError{kServerBusy, call->cancel_reason, nullptr}, call->id_text);
    }
    // A cancelled call that owes no answer also ends here, because cancel_call has cleared its
    // reply.
    if (!call->reply || call->reply->empty()) return {};
    ReplyText out = std::move(*call->reply);
    call->reply.reset();
    return out;
  }
  std::vector<ReplyText> parts;
  parts.reserve(immediate_.size() + calls_.size());
  // Immediate replies come first, then the calls in the order they started, not the order they
  // finished. A batch of A, B and C with B refused answers B, A, C; clients match replies by id.
  for (auto& r : immediate_) parts.push_back(std::move(r));
  immediate_.clear();
  for (const auto& call : calls_) {
    if (call->cancelled && answer_cancelled) {
      parts.push_back(error_reply(call->id, RpcError{kServerBusy, call->cancel_reason, nullptr}, call->id_text));
    } else if (call->reply && !call->reply->empty()) {
      parts.push_back(std::move(*call->reply));
      call->reply.reset();
    }
  }
  if (!batch_) return parts.empty() ? ReplyText() : std::move(parts.front());
  // A batch that owes no answer, such as one of notifications only, gives an empty text and not
  // "[]".
  if (parts.empty()) return {};
  ReplyText out("[");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(",");
    out.append(std::move(parts[i]));
  }
  out.append("]");
  return out;
}

ProtocolSession::ProtocolSession(asio::any_io_executor executor, std::shared_ptr<RequestHandler> handler,
                                 std::size_t max_in_flight, bool require_initialize,
                                 std::shared_ptr<InFlightBudget> shared_budget)
    : executor_(std::move(executor)),
      handler_(std::move(handler)),
      max_in_flight_(max_in_flight),
      require_initialize_(require_initialize),
      shared_budget_(std::move(shared_budget)) {}

std::shared_ptr<Exchange> ProtocolSession::receive(Incoming incoming) {
  auto exchange = std::make_shared<Exchange>(executor_);
  exchange->batch_ = incoming.batch;
  // Checked before the gate, so unreadable text gets its error reply without setting
  // session_error_, and the client can still send initialize.
  if (!incoming.invalid_reply.empty()) {
    exchange->immediate_.push_back(std::move(incoming.invalid_reply));
    return exchange;
  }
  if (require_initialize_ && !initialized_) {
    const Message* first = incoming.messages.empty() ? nullptr : &incoming.messages.front();
    if (first && first->kind == Message::Kind::Invalid) {  // an unreadable message does not open or end it
      exchange->immediate_.push_back(first->invalid_reply);
      return exchange;
    }
    // Nothing from the text is run once the gate fails. The error text reads first for a single
    // message, which relies on parse_incoming giving one whenever it sets no invalid_reply.
    if (incoming.batch || !first || !is_initialize_request(*first)) {
      exchange->session_error_ =
          "expected initialize request, got " + (incoming.batch                           ? std::string("a batch")
                                                 : first->kind == Message::Kind::Response ? std::string("a response")
                                                                                          : "'" + first->method + "'");
      return exchange;
    }
  } else if (initialized_) {
    // initialized_ is set further down, so the text that carries initialize does not count itself;
    // the next one does.
    past_initialize_ = true;
  }
  if (incoming.batch && handler_->protocol_version() != kBatchRevision) {
    // The refusal covers the batch as a whole, so it goes out as one object and not as an array.
    // None of its messages is run, its notifications included.
    exchange->batch_ = false;
    exchange->immediate_.push_back(error_reply(
        nullptr,
        RpcError{kInvalidRequest, "Invalid Request: batches are not supported in this protocol revision", nullptr}));
    return exchange;
  }
  for (auto& message : incoming.messages) {
    switch (message.kind) {
      case Message::Kind::Invalid:
        if (!message.invalid_reply.empty()) exchange->immediate_.push_back(std::move(message.invalid_reply));
        break;
      case Message::Kind::Response: break;  // we send no requests
      case Message::Kind::Notification:
        // Messages are taken in order and start_call registers each call at once, so a
        // cancellation can reach a request that came earlier in the same batch. The call is
        // cancelled before the handler hears of the notification.
        if (message.method == "notifications/cancelled") cancel_request(message);
        handler_->handle_notification(message.method, message.params);
        break;
      case Message::Kind::Request:
        if (incoming.batch && message.method == "initialize") {
          exchange->immediate_.push_back(error_reply(
              message.id, RpcError{kInvalidRequest, "Invalid Request: initialize cannot be batched", nullptr},
              message.id_text));
          break;
        }
        // Counted before admission, so has_requests() is true even when the request is then
        // refused as busy.
        ++exchange->requests_;
        {
          const Admission admission = admission_of(message);
          bool full = false;
          switch (admission) {
            case Admission::Ordinary:
              // With max_in_flight_ at 4, the fifth call is refused while four run. Without a
              // shared budget only the session's own limit applies. The slot itself is taken in
              // start_call.
              full = in_flight_ >= max_in_flight_ || (shared_budget_ && shared_budget_->used >= shared_budget_->limit);
              break;
            case Admission::Wait: full = waits_ >= kMaxWaitsPerSession; break;
            case Admission::Always: full = always_ >= kMaxAlwaysPerSession; break;
          }
          // A refused request never enters calls_ or running_, so it holds no slot that would have
          // to be released.
          if (full) {
            exchange->immediate_.push_back(busy_reply(message.id, message.id_text));
            if (!incoming.batch) exchange->busy_ = true;
            break;
          }
          // Set as soon as initialize is admitted, without waiting for its answer. It reads the
          // method, so it must stay ahead of the move into start_call.
          if (message.method == "initialize") initialized_ = true;
          start_call(exchange, std::move(message), admission);
        }
        break;
    }
  }
  return exchange;
}

void ProtocolSession::start_call(const std::shared_ptr<Exchange>& exchange, Message message, Admission admission) {
  auto call = std::make_shared<Call>(executor_);
  call->id = message.id;
  call->id_text = message.id_text;
  call->initialize = message.method == "initialize";
  call->admission = admission;
  // Takes the slot that release_slot gives back. Both go by the admission stored in the call, so a
  // new class needs a case in each of them.
  switch (call->admission) {
    case Admission::Ordinary:
      ++in_flight_;
      if (shared_budget_) ++shared_budget_->used;
      break;
    case Admission::Wait: ++waits_; break;
    case Admission::Always: ++always_; break;
  }
  // The call is counted and listed before the coroutine is spawned, so its completion handler
  // always finds both in place. The list holds the exchange weakly: a running call does not keep
  // an abandoned exchange alive.
  ++exchange->pending_;
  exchange->calls_.push_back(call);
  running_.emplace_back(call, exchange);
  // Held by the coroutine and its completion handler, so the session and its handler outlive every
  // call, even when the transport has let go of them.
  auto self = shared_from_this();
  asio::co_spawn(
      executor_,
      // The message moves on into the dispatch, which holds it (and the params the handler reads)
      // while the call runs; the call keeps the id that an error reply needs.
      [self, call, message = std::move(message)]() mutable -> asio::awaitable<std::optional<ReplyText>> {
        try {
          co_return co_await dispatch(*self->handler_, std::move(message));
        } catch (const std::exception& e) {
          // Cancelled waits usually surface as exceptions, which must not turn into an internal
          // error reply.
          if (call->cancelled) co_return std::nullopt;
          co_return internal_error_reply(call->id, e.what(), call->id_text);
        }
      },
      asio::bind_cancellation_slot(call->signal.slot(), [self, call, weak = std::weak_ptr<Exchange>(exchange)](
                                                            std::exception_ptr, std::optional<ReplyText> reply) {
        // After a cancellation finished is already true, so a late reply is dropped and finish
        // does nothing. The entry still leaves running_ only here, when the task has really ended.
        if (!call->finished) call->reply = std::move(reply);
        self->finish(call, weak.lock());
        self->running_.remove_if([&](const auto& entry) { return entry.first == call; });
        if (self->running_.empty() && self->on_calls_ended_) std::exchange(self->on_calls_ended_, nullptr)();
      }));
}

void ProtocolSession::on_calls_ended(std::function<void()> callback) {
  // Tests the list and not in_flight(), which can already be 0 while cancelled calls are still
  // ending.
  if (running_.empty()) {
    callback();
    return;
  }
  on_calls_ended_ = std::move(callback);
}

void ProtocolSession::finish(const std::shared_ptr<Call>& call, const std::shared_ptr<Exchange>& exchange) {
  // Whichever comes first, the normal end or the cancellation, sets the flag; the other returns
  // here. Without it one call would release its slot twice and wrap the unsigned counters.
  if (call->finished) return;
  call->finished = true;
  // The slot is free before the exchange is told, so its callback sees the new counts. The reply
  // was stored before finish was called, so it is there to be taken.
  release_slot(*call);
  call->done.set();
  if (exchange) exchange->call_ended();
}

void ProtocolSession::cancel_call(const std::shared_ptr<Call>& call, Exchange* exchange, const std::string& reason) {
  if (call->finished) return;
  // The flag and the reason are set before call_ended, whose callback may lead to the reply text
  // being taken with answer_cancelled. exchange may be null when the connection's side has already
  // dropped it.
  call->cancelled = true;
  call->cancel_reason = reason;
  call->reply.reset();
  // The slot is free at once; the call's waits end with the signal and its reply is dropped.
  call->finished = true;
  release_slot(*call);
  call->done.set();
  if (exchange) exchange->call_ended();
  // Emitted on the session's executor: emitted from elsewhere, the coroutine's own handler would
  // post the emission, and a call ending before that post runs would free what it points to.
  asio::dispatch(executor_, [call] { call->signal.emit(asio::cancellation_type::terminal); });
}

void ProtocolSession::release_slot(const Call& call) {
  // Must run exactly once for each started call; the finished flag in finish and cancel_call
  // ensures that.
  switch (call.admission) {
    case Admission::Ordinary:
      --in_flight_;
      if (shared_budget_) --shared_budget_->used;
      break;
    case Admission::Wait: --waits_; break;
    case Admission::Always: --always_; break;
  }
}

void ProtocolSession::cancel(Exchange& exchange, const std::string& reason) {
  // A copy, so the loop and its calls stay valid whatever the exchange's callback does to the list
  // when the last call ends.
  const auto calls = exchange.calls_;
  for (const auto& call : calls) cancel_call(call, &exchange, reason);
}

void ProtocolSession::cancel_all(const std::string& reason) {
  // Copied because the signal may be emitted at once within cancel_call. A coroutine that ends
  // there removes its entry from running_, which would break a loop over the list itself.
  const auto running = running_;
  for (const auto& [call, weak] : running) {
    // The lock keeps the exchange alive during cancel_call; if it is gone, get() gives null and
    // only the call is ended.
    const auto exchange = weak.lock();
    cancel_call(call, exchange.get(), reason);
  }
}

void ProtocolSession::cancel_request(const Message& notification) {
  const json& params = notification.params;
  if (!params.is_object()) return;
  const auto id = params.find("requestId");
  // Without a requestId there is nothing to match, and the notification cancels nothing.
  if (id == params.end()) return;
  const auto running = running_;
  for (const auto& [call, weak] : running) {
    // initialize is never cancelled: the session depends on its answer.
    if (same_id(call->id, call->id_text, *id, notification.request_id_text) && !call->initialize) {
      const auto exchange = weak.lock();
      // The loop goes on after a match: ids are not checked for duplicates, so every running call
      // with this id is cancelled. Calls already cancelled but still ending are skipped by
      // cancel_call.
      cancel_call(call, exchange.get(), kClientCancelled);
    }
  }
}

}  // namespace tessaly::mcp::jsonrpc
