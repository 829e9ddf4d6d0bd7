#include "api/ws_client.h"

#include "api/api_proof.h"
#include "util/async_mutex.h"
#include "tessaly/common/json.h"
#include "tessaly/common/json_writer.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/secure_compare.h"
#include "tessaly/common/time.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>

namespace tessaly::mcp::ws_client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Stream = websocket::stream<beast::tcp_stream>;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = common::logger("tessaly_mcp::ws_client");
  return logger;
}

struct ParsedUrl {
  std::string host;
  std::string port;
  std::string target;
};

// Outcomes are built by plain functions rather than inside the coroutines: g++ 12 destroys an
// aggregate temporary (Error{...}, Attempt{...}) twice when it stands in a coroutine body.
common::Error error_text(std::string message) { return common::Error{std::move(message)}; }

// ws://host[:port][/path]; only the plain scheme is available.
common::Result<ParsedUrl> parse_ws_url(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return common::Error{"URL error: relative URL without a base"};
  const std::string scheme = url.substr(0, scheme_end);
  if (scheme == "wss") return common::Error{"URL error: TLS support not compiled in"};
  if (scheme != "ws") return common::Error{"URL error: URL scheme not supported"};
  std::string rest = url.substr(scheme_end + 3);
  ParsedUrl out;
  const auto path_start = rest.find_first_of("/?#");
  out.target = path_start == std::string::npos ? "/" : rest.substr(path_start);
  if (!out.target.empty() && out.target[0] != '/') out.target = "/" + out.target;
  std::string authority = path_start == std::string::npos ? rest : rest.substr(0, path_start);
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  out.port = "80";
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return common::Error{"URL error: invalid IPv6 address"};
    out.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return common::Error{"URL error: invalid port number"};
      out.port = authority.substr(close + 2);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
    out.host = authority.substr(0, colon);
    out.port = authority.substr(colon + 1);
  } else {
    out.host = authority;
  }
  if (out.host.empty()) return common::Error{"URL error: empty host"};
  unsigned port = 0;
  const auto* end = out.port.data() + out.port.size();
  if (out.port.empty() || std::from_chars(out.port.data(), end, port).ptr != end || port > 65535) {
    return common::Error{"URL error: invalid port number"};
  }
  return out;
}

// The data of an event for the debug line, without any member named accessCode.
json without_access_codes(const json& value) {
  if (value.is_object()) {
    json out = json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() != "accessCode") out[it.key()] = without_access_codes(*it);
    }
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const auto& v : value) out.push_back(without_access_codes(v));
    return out;
  }
  return value;
}

// Read buffers up to this size stay with the connection for the next message.
constexpr std::size_t kKeptReadBufferBytes = 256 * 1024;

// The buffer a message is assembled in: memory mapped for it alone and grown by remapping, so
// that the frames of a large reply (a screenshot's megabytes come in many) are neither copied
// into ever larger buffers nor leave freed copies behind in the heap; it goes back to the system
// as soon as the buffer lets it go. A dynamic buffer as the WebSocket stream reads into.
class MessageBuffer {
 public:
  using const_buffers_type = asio::const_buffer;
  using mutable_buffers_type = asio::mutable_buffer;

  MessageBuffer() = default;
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;
  ~MessageBuffer() { release(); }

  std::size_t size() const { return size_; }
  std::size_t max_size() const { return kMaxMessageBytes; }
  std::size_t capacity() const { return capacity_; }
  const_buffers_type data() const { return {base_ + start_, size_}; }
  mutable_buffers_type prepare(std::size_t n) {
    if (n > max_size() - size_) throw std::length_error("message buffer overflow");
    reserve(size_ + n);
    return {base_ + start_ + size_, n};
  }
  void commit(std::size_t n) { size_ += std::min(n, capacity_ - start_ - size_); }
  void consume(std::size_t n) {
    if (n >= size_) {
      start_ = size_ = 0;
    } else {
      start_ += n;
      size_ -= n;
    }
  }
  void clear() { start_ = size_ = 0; }
  // Unmaps the memory; the next message maps afresh.
  void release() {
    if (base_) ::munmap(base_, capacity_);
    base_ = nullptr;
    capacity_ = start_ = size_ = 0;
  }

 private:
  void reserve(std::size_t needed) {
    if (start_ + needed <= capacity_) return;
    if (needed <= capacity_) {
      std::memmove(base_, base_ + start_, size_);
      start_ = 0;
      return;
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t wanted = std::max(needed, capacity_ * 2);
    wanted = (wanted + page - 1) / page * page;
    void* grown = base_ ? ::mremap(base_, capacity_, wanted, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<char*>(grown);
    capacity_ = wanted;
  }

  char* base_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

bool is_normal_close(const boost::system::error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::operation_aborted || ec == asio::error::eof ||
         ec == beast::error::timeout;
}

}  // namespace

bool is_cancelled(const common::Result<json>& outcome) { return !outcome && outcome.error() == kCancelledText; }

std::string format_seconds(std::chrono::milliseconds d) {
  const auto ms = d.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  std::string frac = std::to_string(ms % 1000 + 1000).substr(1);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return std::to_string(ms / 1000) + "." + frac + "s";
}

// One reply slot: the outcome once it arrived, and a timer the waiting request parks on.
struct ReplySlot {
  explicit ReplySlot(const asio::any_io_executor& ex) : timer(ex, asio::steady_timer::time_point::max()) {}
  void deliver(common::Result<json> outcome) {
    if (value) return;
    value.emplace(std::move(outcome));
    timer.cancel();
  }
  std::optional<common::Result<json>> value;
  asio::steady_timer timer;
};

class WsConnection : public std::enable_shared_from_this<WsConnection> {
 public:
  WsConnection(Stream stream, std::weak_ptr<WsClient> client, std::shared_ptr<event_bus::EventBus> bus)
      : ws_(std::move(stream)), client_(std::move(client)), bus_(std::move(bus)) {}

  asio::awaitable<boost::system::error_code> write_text(const std::string& frame) {
    co_await write_mutex_.lock();
    AsyncMutex::Guard guard(write_mutex_);
    boost::system::error_code ec;
    if (closed_) co_return asio::error::not_connected;
    ws_.text(true);
    co_await ws_.async_write(asio::buffer(frame), asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  }

  // Closes the socket; the reader then ends and fails whatever is still waiting.
  void close() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  asio::awaitable<void> reader_loop() {
    auto self = shared_from_this();
    MessageBuffer buffer;
    for (;;) {
      boost::system::error_code ec;
      buffer.clear();
      co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (!is_normal_close(ec) && !closed_) log()->warn("WsClient reader error: {}", ec.message());
        break;
      }
      if (!ws_.got_text()) continue;
      // Parsed where it lies: a screenshot's frame is not copied into a string first.
      const auto data = buffer.data();
      handle_frame(std::string_view(static_cast<const char*>(data.data()), data.size()));
      // The buffer of a large reply is let go before its waiting request resumes, instead of
      // staying with the connection until it closes.
      if (buffer.capacity() > kKeptReadBufferBytes) buffer.release();
    }
    closed_ = true;
    log()->info("WsClient connection closed, will reconnect on next request");
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, slot] : pending) slot->deliver(error_text("Connection closed"));
    if (auto client = client_.lock()) client->connection_ended(this);
  }

  std::string next_id() { return "req_" + std::to_string(++request_counter_); }
  void add_pending(const std::string& id, std::shared_ptr<ReplySlot> slot) { pending_[id] = std::move(slot); }
  void remove_pending(const std::string& id, const ReplySlot* slot) {
    const auto it = pending_.find(id);
    if (it != pending_.end() && it->second.get() == slot) pending_.erase(it);
  }
  bool closed() const { return closed_; }

 private:
  void handle_frame(std::string_view text) {
    auto parsed = common::parse_json_limited(text);
    if (!parsed || !parsed.value->is_object()) return;
    json& frame = *parsed.value;
    if (const auto id = frame.find("id"); id != frame.end() && id->is_string()) {
      const auto entry = pending_.find(id->get_ref<const std::string&>());
      if (entry == pending_.end()) return;
      auto slot = std::move(entry->second);
      pending_.erase(entry);
      if (const auto error = frame.find("error"); error != frame.end()) {
        const json* message = error->is_object() && error->contains("message") ? &(*error)["message"] : nullptr;
        slot->deliver(common::Error{message && message->is_string() ? message->get<std::string>() : "Unknown error"});
      } else if (const auto result = frame.find("result"); result != frame.end()) {
        slot->deliver(std::move(*result));
      } else {
        slot->deliver(std::move(frame));
      }
      return;
    }
    if (const auto event = frame.find("event"); event != frame.end() && event->is_string()) {
      event_bus::BusEvent bus_event;
      bus_event.event = event->get<std::string>();
      if (const auto data = frame.find("data"); data != frame.end()) bus_event.data = std::move(*data);
      bus_event.timestamp = static_cast<std::uint64_t>(common::unix_millis_now());
      if (log()->should_log(spdlog::level::debug)) {
        log()->debug("Received event: {} data={}", bus_event.event,
                     common::dump_compact(without_access_codes(bus_event.data)));
      }
      if (bus_) bus_->publish(std::move(bus_event));
    }
  }

  Stream ws_;
  std::weak_ptr<WsClient> client_;
  std::shared_ptr<event_bus::EventBus> bus_;
  std::map<std::string, std::shared_ptr<ReplySlot>> pending_;
  std::uint64_t request_counter_ = 0;
  AsyncMutex write_mutex_;
  bool closed_ = false;
};

struct WsClient::Attempt {
  common::Result<json> outcome;
  bool written;  // false: the request never left, so sending it again cannot repeat it
};

namespace {

WsClient::Attempt unwritten(std::string error) { return WsClient::Attempt{error_text(std::move(error)), false}; }

WsClient::Attempt answered(common::Result<json> outcome) { return WsClient::Attempt{std::move(outcome), true}; }

// The text of {"id","method","params","session"?} as dump_compact writes the object (its members
// sorted by name), written straight: the params are not copied into a frame object first.
std::string request_frame(const std::string& id, const std::string& method, const json& params,
                          const std::string& session) {
  std::string frame = "{\"id\":";
  common::write_json_string(frame, id);
  frame += ",\"method\":";
  common::write_json_string(frame, method);
  frame += ",\"params\":";
  frame += common::dump_compact(params);
  if (!session.empty()) {
    frame += ",\"session\":";
    common::write_json_string(frame, session);
  }
  frame += '}';
  return frame;
}

// Asks the application to stop the request `id` of this connection.
std::string cancel_frame(const std::string& own_id, const std::string& id) {
  json params = json::object();
  params["id"] = id;
  return request_frame(own_id, "cancelRequest", params, {});
}

// The answer to a cancelRequest is not waited for: it has no pending entry and is dropped.
asio::awaitable<void> write_detached(std::shared_ptr<WsConnection> connection, std::string frame) {
  co_await connection->write_text(frame);
}

}  // namespace

struct WsClient::Flight {
  explicit Flight(const asio::any_io_executor& ex) : done(ex) {}
  AsyncEvent done;
  std::optional<common::Status> result;
};

WsClient::WsClient(asio::any_io_executor executor, std::string url, std::optional<std::string> token,
                   std::shared_ptr<event_bus::EventBus> bus)
    : executor_(std::move(executor)), url_(std::move(url)), token_(std::move(token)), bus_(std::move(bus)) {}

WsClient::~WsClient() {
  if (connection_) connection_->close();
}

std::shared_ptr<WsClient> WsClient::make(asio::any_io_executor executor, std::string url,
                                         std::optional<std::string> token, std::shared_ptr<event_bus::EventBus> bus) {
  return std::shared_ptr<WsClient>(new WsClient(std::move(executor), std::move(url), std::move(token), std::move(bus)));
}

asio::awaitable<common::Result<std::shared_ptr<WsClient>>> WsClient::create(asio::any_io_executor executor,
                                                                            std::string url,
                                                                            std::optional<std::string> token,
                                                                            std::shared_ptr<event_bus::EventBus> bus) {
  auto client = make(std::move(executor), std::move(url), std::move(token), std::move(bus));
  auto status = co_await client->connect();
  if (!status) co_return error_text(status.error());
  co_return client;
}

void WsClient::disconnect() {
  if (connection_) connection_->close();
}

void WsClient::install(std::shared_ptr<WsConnection> connection) {
  auto replaced = std::exchange(connection_, std::move(connection));
  if (replaced) replaced->close();  // so its events are not relayed a second time
}

void WsClient::connection_ended(const WsConnection* connection) {
  if (connection_.get() == connection) connection_.reset();
}

asio::awaitable<common::Status> WsClient::connect() {
  if (reconnect_) {
    auto flight = reconnect_;
    co_await flight->done.wait();
    co_return *flight->result;
  }
  auto flight = std::make_shared<Flight>(executor_);
  reconnect_ = flight;
  std::optional<common::Status> result;
  try {
    result.emplace(co_await connect_once());
  } catch (const std::exception& e) {
    // The callers sharing this flight must not wait for ever on a connect that threw.
    result.emplace(error_text(std::string("WebSocket connect failed: ") + e.what()));
  }
  flight->result = result;
  reconnect_.reset();
  flight->done.set();
  co_return *result;
}

asio::awaitable<common::Status> WsClient::connect_once() {
  auto url = parse_ws_url(url_);
  if (!url) co_return error_text("WebSocket connect failed: " + url.error());
  boost::system::error_code ec;
  tcp::resolver resolver(executor_);
  const auto endpoints =
      co_await resolver.async_resolve(url->host, url->port, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return error_text("WebSocket connect failed: IO error: " + ec.message());
  Stream ws(executor_);
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(30));
  co_await beast::get_lowest_layer(ws).async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return error_text("WebSocket connect failed: IO error: " + ec.message());
  beast::get_lowest_layer(ws).expires_never();
  // Requests go out at once: held back until an earlier one is acknowledged (Nagle), a request
  // sent while another is answered would wait for the API's delayed acknowledgement, 40 ms.
  boost::system::error_code unset;  // a connection that keeps the delay still works
  beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), unset);
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  ws.read_message_max(kMaxMessageBytes);
  const std::string host_header =
      (url->host.find(':') != std::string::npos ? "[" + url->host + "]" : url->host) + ":" + url->port;
  co_await ws.async_handshake(host_header, url->target, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return error_text("WebSocket connect failed: " + ec.message());

  auto connection = std::make_shared<WsConnection>(std::move(ws), weak_from_this(), bus_);
  asio::co_spawn(executor_, connection->reader_loop(), asio::detached);
  install(connection);

  if (token_) {
    auto status = co_await authenticate();
    if (!status) {
      // An unauthenticated connection is of no use: close it rather than leave it installed.
      connection->close();
      connection_ended(connection.get());
      co_return status;
    }
  }
  log()->info("WsClient connected to {}", url_);
  if (on_connected_) on_connected_();
  co_return common::ok_status();
}

asio::awaitable<common::Status> WsClient::authenticate() {
  // The token never crosses the socket: the listener proves first that it holds it (an
  // impostor on the port learns nothing it could use), then this client proves the same.
  const std::string impostor = "the program listening on " + url_ + " is not this user's Tessaly";
  const std::string client_nonce = api_proof::new_nonce();
  // (named locals: g++ 12 cannot keep string literals alive across a co_await in one expression)
  std::string challenge_method = "authChallenge";
  json challenge_params = json::object();
  challenge_params["nonce"] = client_nonce;
  auto challenge = co_await send_request(std::move(challenge_method), std::move(challenge_params), kAuthTimeout);
  if (!challenge) {
    log()->warn("WsClient: {} did not prove that it holds the token ({})", url_, challenge.error());
    co_return error_text(impostor);
  }
  const json& answer = challenge.value();
  const auto nonce = answer.is_object() ? answer.find("nonce") : answer.end();
  const auto proofs = answer.is_object() ? answer.find("proofs") : answer.end();
  bool proven = false;
  if (nonce != answer.end() && nonce->is_string() && proofs != answer.end() && proofs->is_array()) {
    const std::string& server_nonce = nonce->get_ref<const std::string&>();
    const std::string expected = api_proof::proof(*token_, api_proof::kServerRole, client_nonce, server_nonce);
    for (const auto& p : *proofs) {
      // Every entry is compared, so the time taken does not tell which matched.
      if (p.is_string() && common::constant_time_equal(p.get_ref<const std::string&>(), expected)) proven = true;
    }
    if (proven) {
      std::string proof_method = "authProof";
      json proof_params = json::object();
      proof_params["proof"] = api_proof::proof(*token_, api_proof::kClientRole, client_nonce, server_nonce);
      auto auth = co_await send_request(std::move(proof_method), std::move(proof_params), kAuthTimeout);
      if (!auth) co_return error_text(auth.error());
      const json& result = auth.value();
      if (!result.is_object() || !result.contains("authenticated") || result["authenticated"] != json(true)) {
        co_return error_text("Authentication failed");
      }
      co_return common::ok_status();
    }
  }
  log()->warn("WsClient: {} did not prove that it holds the token", url_);
  co_return error_text(impostor);
}

asio::awaitable<WsClient::Attempt> WsClient::attempt(const std::string& method, const json& params,
                                                     std::chrono::milliseconds timeout, const std::string& session) {
  auto connection = connection_;
  if (!connection || connection->closed()) co_return unwritten("Not connected");
  const std::string id = connection->next_id();
  auto slot = std::make_shared<ReplySlot>(executor_);
  connection->add_pending(id, slot);  // registered before the write: the reply cannot come first
  const std::string frame = request_frame(id, method, params, session);
  const auto ec = co_await connection->write_text(frame);
  if (ec) {
    connection->remove_pending(id, slot.get());
    co_return unwritten("WebSocket send failed: " + ec.message());
  }
  boost::system::error_code wait_ec;
  if (!slot->value) {
    slot->timer.expires_after(timeout);  // the time limit counts from the end of the write
    co_await slot->timer.async_wait(asio::redirect_error(asio::use_awaitable, wait_ec));
  }
  if (slot->value) co_return answered(std::move(*slot->value));
  // No reply in time, or the caller was cancelled; the entry goes, so a late reply is dropped
  // and the table stays bounded.
  connection->remove_pending(id, slot.get());
  // The application stops it too: its wait would otherwise hold a slot of this session there.
  if (!connection->closed())
    asio::co_spawn(executor_, write_detached(connection, cancel_frame(connection->next_id(), id)), asio::detached);
  // A delivered reply cancels the timer too, but then the value is there: an aborted wait with
  // no value is the caller's cancellation, never a time-out.
  if (wait_ec == asio::error::operation_aborted) co_return answered(error_text(kCancelledText));
  co_return answered(error_text("WebSocket request timed out after " + format_seconds(timeout)));
}

asio::awaitable<common::Result<json>> WsClient::send_request(std::string method, json params,
                                                             std::chrono::milliseconds timeout, std::string session) {
  auto result = co_await attempt(method, params, timeout, session);
  co_return std::move(result.outcome);
}

asio::awaitable<common::Result<json>> WsClient::request(std::string method, json params,
                                                        std::chrono::milliseconds timeout, std::string session) {
  auto first = co_await attempt(method, params, timeout, session);
  if (first.outcome || first.written) co_return std::move(first.outcome);
  log()->warn("WsClient request '{}' failed ({}), reconnecting\u2026", method, first.outcome.error());
  auto status = co_await connect();
  if (!status) co_return error_text(status.error());
  auto second = co_await attempt(method, params, timeout, session);
  co_return std::move(second.outcome);
}

}  // namespace tessaly::mcp::ws_client
