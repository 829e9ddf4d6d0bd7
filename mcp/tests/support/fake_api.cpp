/*
 * Runs a WebSocket server on a free loopback port, on a background thread of its own, and records
 * what clients send so that a test can wait for it and check it. An accept loop starts one
 * coroutine per connection, which does the handshake, logs each message, answers the login methods
 * itself unless told not to, and passes the rest to the test's handler. Tests call in from other
 * threads: one mutex with a condition variable guards the shared records, while sends, pings and
 * closes are posted to the connection's executor.
 */
#include "support/fake_api.h"

#include "api/api_proof.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace tessaly::mcp::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// One client connection. The queue and the write, close and ping flags have no lock: they are
// touched in work posted to the stream's executor and in the completions of that work.
class PeerImpl : public FakeApi::Peer, public std::enable_shared_from_this<PeerImpl> {
 public:
  PeerImpl(tcp::socket socket, int index) : ws_(std::move(socket)), index_(index) {}

  int index() const override { return index_; }
  void send(std::string text) override { enqueue(false, std::move(text)); }
  void send_binary(std::string bytes) override { enqueue(true, std::move(bytes)); }
  // The handler captures the timer, since destroying a timer cancels its wait. The text goes
  // through send(), so it is dropped if the connection has closed by then.
  void send_after(std::chrono::milliseconds delay, std::string text) override {
    auto self = shared_from_this();
    auto timer = std::make_shared<asio::steady_timer>(ws_.get_executor(), delay);
    timer->async_wait(
        [self, timer, text = std::move(text)](boost::system::error_code) mutable { self->send(std::move(text)); });
  }
  void ping() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      if (self->closed_ || self->pinging_) return;
      // The stream allows one ping in flight at a time, so a second request before the first has
      // been written is skipped, not queued.
      self->pinging_ = true;
      self->ws_.async_ping({}, [self](boost::system::error_code) { self->pinging_ = false; });
    });
  }
  // Text queued before the close still goes out: with a write under way this just marks the peer,
  // and write_next() starts the close once the queue is empty.
  void close() override {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      if (self->closed_) return;
      self->closing_ = true;
      if (!self->writing_) self->start_close();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  bool authenticated = false;
  std::string client_nonce;  // of the proof exchange, once the client asked for the challenge
  std::string server_nonce;
  bool closed_ = false;

 private:
  void enqueue(bool binary, std::string data) {
    // Posted even when called on the server's thread, so messages keep the order of the calls.
    // Once a close is asked for, new messages are dropped.
    asio::post(ws_.get_executor(), [self = shared_from_this(), binary, data = std::move(data)]() mutable {
      if (self->closed_ || self->closing_) return;
      self->queue_.emplace_back(binary, std::move(data));
      if (!self->writing_) self->write_next();
    });
  }
  // Runs as a chain, each completed write starting the next, because the stream permits a single
  // outstanding async_write.
  void write_next() {
    if (queue_.empty()) {
      writing_ = false;
      if (closing_) start_close();
      return;
    }
    writing_ = true;
    // Set for each message, as text and binary ones share the queue.
    ws_.binary(queue_.front().first);
    ws_.async_write(asio::buffer(queue_.front().second),
                    [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                      // The entry is removed only now because the write was reading from its
                      // memory; appending to a deque meanwhile leaves that element in place.
                      self->queue_.pop_front();
                      if (ec) {
                        self->queue_.clear();
                        self->writing_ = false;
                        return;
                      }
                      self->write_next();
                    });
  }
  void start_close() {
    // Set before the close handshake begins, so that no write, ping or second close is started
    // beside it.
    closed_ = true;
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](boost::system::error_code) {});
  }

  int index_;
  std::deque<std::pair<bool, std::string>> queue_;
  bool writing_ = false;
  bool closing_ = false;
  bool pinging_ = false;
};

}  // namespace

struct FakeApi::Impl : std::enable_shared_from_this<FakeApi::Impl> {
  // Port 0 lets the system choose a free port, which port() reads back, so several fakes can run
  // at once.
  explicit Impl(Options o)
      : options(std::move(o)), acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

  Options options;
  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context ioc;
  tcp::acceptor acceptor;
  std::thread thread;

  // Guards the handler, the frames, the set of peers and the three counters below; changed is
  // notified after updates that a wait_ method looks for.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Handler handler;
  std::vector<Received> frames;
  std::set<std::shared_ptr<PeerImpl>> peers;
  int opened = 0;
  int pongs = 0;
  int close_below = 0;  // connections opened before the last close_all()

  asio::awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      socket.set_option(tcp::no_delay(true), ec);  // as the application's server sends
      int index;
      {
        std::lock_guard lock(mutex);
        // Counted at accept, before the WebSocket handshake, so a connection whose handshake fails
        // still uses up an index.
        index = opened++;
      }
      asio::co_spawn(ioc, serve(std::make_shared<PeerImpl>(std::move(socket), index)), asio::detached);
    }
  }

  // The proof exchange as the application runs it (api/api_proof.h), with the tokens it was given.
  void answer_challenge(PeerImpl& peer, const json& id, const json& frame) {
    const json params = frame.value("params", json::object());
    // With no token configured the method is answered as unknown, just as plain auth is further
    // down.
    if (!options.token && !options.readonly_token) {
      peer.reply_error(id, -32601, "Unknown method: authChallenge");
      return;
    }
    if (!params.is_object() || !params.contains("nonce") || !params["nonce"].is_string()) {
      peer.reply_error(id, 401, "Invalid token");
      peer.close();
      return;
    }
    // Both nonces stay on the peer for check_proof(); a repeated challenge replaces them, and
    // proofs made with the old pair stop matching.
    peer.client_nonce = params["nonce"].get<std::string>();
    peer.server_nonce = api_proof::new_nonce();
    json proofs = json::array();
    // One proof per configured token, full control first: two tokens give two proofs, one token
    // gives one.
    for (const auto& token : {options.token, options.readonly_token}) {
      if (token)
        proofs.push_back(api_proof::proof(*token, api_proof::kServerRole, peer.client_nonce, peer.server_nonce));
    }
    peer.reply(id, {{"nonce", peer.server_nonce}, {"proofs", proofs}});
  }
  void check_proof(PeerImpl& peer, const json& id, const json& frame) {
    const json params = frame.value("params", json::object());
    const std::string proof = params.is_object() && params.contains("proof") && params["proof"].is_string()
                                  ? params["proof"].get<std::string>()
                                  : "";
    // The server nonce is empty until a challenge was answered, so a proof sent without one is
    // refused.
    const auto matches = [&](const std::optional<std::string>& token) {
      return token && !peer.server_nonce.empty() &&
             proof == api_proof::proof(*token, api_proof::kClientRole, peer.client_nonce, peer.server_nonce);
    };
    if (matches(options.token)) {
      peer.authenticated = true;
      peer.reply(id, {{"authenticated", true}, {"permission", "full_control"}});
    } else if (matches(options.readonly_token)) {
      peer.authenticated = true;
      peer.reply(id, {{"authenticated", true}, {"permission", "read_only"}});
    } else {
      peer.reply_error(id, 401, "Invalid token");
      peer.close();
    }
  }

  // The coroutine holds no reference to the Impl: the Impl owns the io_context, so a reference
  // from a frame still pending when the fake stops would keep both alive for ever (a leak).
  // Frames only run while the fake's thread does, and the io_context destroys them with itself.
  asio::awaitable<void> serve(std::shared_ptr<PeerImpl> peer) {
    boost::system::error_code ec;
    peer->ws_.read_message_max(64u * 1024 * 1024);
    // Large messages go in frames of 512 KiB, as the application's WebSocket server sends them
    // (the library's own default of 4 KiB frames makes a reader take two reads every 4 KiB).
    peer->ws_.write_buffer_bytes(512 * 1024);
    co_await peer->ws_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // Without tokens every connection counts as logged in from the start.
    peer->authenticated = !options.token && !options.readonly_token;
    bool close_now;
    {
      std::lock_guard lock(mutex);
      peers.insert(peer);
      // The client may finish its handshake before this frame resumes: a close_all() in
      // between still reaches the connection.
      close_now = peer->index() < close_below;
    }
    if (close_now) peer->close();
    changed.notify_all();
    // The stream calls this from within a read, so pongs are counted while the loop below is
    // reading.
    peer->ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::pong) return;
      {
        std::lock_guard lock(mutex);
        ++pongs;
      }
      changed.notify_all();
    });
    beast::flat_buffer buffer;
    for (;;) {
      // A read appends to the buffer, so the previous message has to be cleared first.
      buffer.clear();
      co_await peer->ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      const auto text = beast::buffers_to_string(buffer.data());
      // Parsing without exceptions: broken text gives a discarded value, which is still recorded
      // below with its raw text and then skipped.
      const auto frame = json::parse(text, nullptr, false);
      Handler h;
      {
        std::lock_guard lock(mutex);
        frames.push_back({peer->index(), frame, text});
        // Copied so that it runs without the lock; a handler may then call received() or
        // on_request() without a deadlock.
        h = handler;
      }
      changed.notify_all();
      if (!frame.is_object()) continue;
      const json id = frame.value("id", json());
      const std::string method =
          frame.contains("method") && frame["method"].is_string() ? frame["method"].get<std::string>() : "";
      // With script_auth the three login methods fall through to the handler, but they reach it
      // only on an authenticated peer, as when no token is configured.
      if (method == "authChallenge" && !options.script_auth) {
        answer_challenge(*peer, id, frame);
        continue;
      }
      if (method == "authProof" && !options.script_auth) {
        check_proof(*peer, id, frame);
        continue;
      }
      if (method == "auth" && !options.script_auth) {
        const auto token = frame.contains("params") ? frame["params"].value("token", std::string()) : std::string();
        if (!options.token && !options.readonly_token) {
          peer->reply_error(id, -32601, "Unknown method: auth");
        } else if (options.token && token == *options.token) {
          peer->authenticated = true;
          peer->reply(id, {{"authenticated", true}, {"permission", "full_control"}});
        } else if (options.readonly_token && token == *options.readonly_token) {
          peer->authenticated = true;
          peer->reply(id, {{"authenticated", true}, {"permission", "read_only"}});
        } else {
          peer->reply_error(id, 401, "Invalid token");
          peer->close();
        }
        continue;
      }
      // Unlike a wrong token, a request made too early leaves the connection open, so the client
      // can still log in.
      if (!peer->authenticated) {
        peer->reply_error(id, 401, "Authentication required.");
        continue;
      }
      if (h) {
        h(*peer, frame);
      } else {
        peer->reply(id, {{"method", method}});
      }
    }
    // A test's handler may have kept the peer; later sends to it are now dropped.
    peer->closed_ = true;
    {
      std::lock_guard lock(mutex);
      peers.erase(peer);
    }
    changed.notify_all();
  }
};

FakeApi::FakeApi() : FakeApi(Options{}) {}

// The accept loop is spawned before the thread starts, since run() would return at once with no
// work.
FakeApi::FakeApi(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {
  asio::co_spawn(impl_->ioc, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_] { impl->ioc.run(); });
}

FakeApi::~FakeApi() {
  // Stopping abandons pending operations; the join then ensures that no coroutine is running when
  // the Impl is destroyed.
  impl_->ioc.stop();
  impl_->thread.join();
}

std::uint16_t FakeApi::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string FakeApi::url() const { return "ws://127.0.0.1:" + std::to_string(port()); }

void FakeApi::on_request(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

void FakeApi::push(const std::string& event, const json& data) {
  push_raw(json{{"event", event}, {"data", data}}.dump());
}

// Reaches authenticated peers only. Sending merely posts, so holding the mutex here does not block
// on the network.
void FakeApi::push_raw(const std::string& text) {
  std::lock_guard lock(impl_->mutex);
  for (const auto& peer : impl_->peers) {
    if (peer->authenticated) peer->send(text);
  }
}

void FakeApi::close_all() {
  std::lock_guard lock(impl_->mutex);
  // Covers connections accepted but still in their handshake: with three opened, indexes 0 to 2
  // are closed, and a later one with index 3 stays.
  impl_->close_below = impl_->opened;
  for (const auto& peer : impl_->peers) peer->close();
}

std::vector<FakeApi::Received> FakeApi::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

std::vector<std::string> FakeApi::methods() const {
  std::vector<std::string> out;
  // Works on the copy from received(), which takes the lock itself; locking here as well would
  // deadlock.
  for (const auto& r : received()) {
    if (r.frame.is_object() && r.frame.contains("method")) out.push_back(r.frame["method"].get<std::string>());
  }
  return out;
}

// Counts every message since the start, logins and unparsable text included. Returns false if n is
// not reached in time.
bool FakeApi::wait_received(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->frames.size() >= n; });
}

void FakeApi::ping_all() {
  std::lock_guard lock(impl_->mutex);
  for (const auto& peer : impl_->peers) peer->ping();
}

int FakeApi::pongs() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->pongs;
}

bool FakeApi::wait_pongs(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->pongs >= n; });
}

int FakeApi::connections_opened() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->opened;
}

int FakeApi::connections_open() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->peers.size());
}

// Waits for exactly n, so it serves for connections going away as well as coming: wait_open(0)
// waits for the last to end.
bool FakeApi::wait_open(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return static_cast<int>(impl_->peers.size()) == n; });
}

std::string big_text(std::size_t size) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out(size, 'A');
  // Repeatable text without short repeats: 7 has no factor in common with 64, so each block of 64
  // uses every character once, and i / 64 shifts the next block by one. Index 0 gives A, 1 gives
  // H, 64 gives B; the pattern repeats after 4096 characters.
  for (std::size_t i = 0; i < size; ++i) out[i] = alphabet[(i * 7 + i / 64) % 64];
  return out;
}

}  // namespace tessaly::mcp::testing
