#pragma once
// The one client of the application's local WebSocket API.
//
// A connection carries requests {"id":"req_<n>","method":...,"params":...} (n counted per
// connection from 1), one reader task per connection that settles replies by id and publishes
// pushed events {event,data} to the event bus, and, with a token, the proof exchange first
// (api/api_proof.h): the token itself is never sent, and a listener that cannot prove that it
// holds it is told nothing.
//
// A request is sent again (after one reconnect) only when it could not be written: not
// connected, or the write failed. An error reply, a time-out or a connection that closed after
// the write is returned as it is, so a request the application may have carried out is never
// repeated. Reconnects are single-flight (concurrent callers share one), and a replaced
// connection is closed so that its events do not reach the bus twice.
//
// All members run on the client's executor, which must be single-threaded (a strand or an
// io_context run by one thread).

#include "api/event_bus.h"
#include "tessaly/common/result.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::mcp::ws_client {

using json = nlohmann::json;

inline constexpr std::size_t kMaxMessageBytes = 128u * 1024 * 1024;  // screenshots travel as base64
inline constexpr std::chrono::seconds kDefaultTimeout{30};
inline constexpr std::chrono::seconds kAuthTimeout{10};
// Callers' limits: a confirmation waits for a person's decision; skillExec outlasts the
// application's own 120 s wait for a remote skill, so the caller sees the real cause.
inline constexpr std::chrono::seconds kConfirmationTimeout{65};
inline constexpr std::chrono::seconds kSkillExecTimeout{130};

class WsConnection;

class WsClient : public std::enable_shared_from_this<WsClient> {
 public:
  // A client that is not connected yet; the first request connects.
  static std::shared_ptr<WsClient> make(boost::asio::any_io_executor executor, std::string url,
                                        std::optional<std::string> token, std::shared_ptr<event_bus::EventBus> bus);
  // make + connect; the connect's error text when it fails.
  static boost::asio::awaitable<common::Result<std::shared_ptr<WsClient>>> create(
      boost::asio::any_io_executor executor, std::string url, std::optional<std::string> token,
      std::shared_ptr<event_bus::EventBus> bus);

  ~WsClient();

  // The success value of the reply, or an error text. `session` names the MCP session the
  // request is made for (the application counts waits per session); empty: none. A request that
  // times out or whose caller is cancelled after it was written is cancelled at the application
  // too, so that it holds nothing there for a reply nobody reads.
  boost::asio::awaitable<common::Result<json>> request(std::string method, json params,
                                                       std::chrono::milliseconds timeout, std::string session = {});
  boost::asio::awaitable<common::Result<json>> request_default(std::string method, json params) {
    return request(std::move(method), std::move(params), kDefaultTimeout);
  }
  // One attempt, no retry.
  boost::asio::awaitable<common::Result<json>> send_request(std::string method, json params,
                                                            std::chrono::milliseconds timeout,
                                                            std::string session = {});

  // Opens a new connection (authenticating when there is a token) and installs it; concurrent
  // callers share the one connect that is running.
  boost::asio::awaitable<common::Status> connect();

  bool connected() const { return connection_ != nullptr; }
  const std::string& url() const { return url_; }
  boost::asio::any_io_executor get_executor() const { return executor_; }

  // Closes the current connection (tests and shutdown).
  void disconnect();

  // Called on the executor after each connection that is made and authenticated from now on.
  void on_connected(std::function<void()> hook) { on_connected_ = std::move(hook); }

  // One attempt's outcome and whether its frame was written.
  struct Attempt;

 private:
  struct Flight;
  WsClient(boost::asio::any_io_executor executor, std::string url, std::optional<std::string> token,
           std::shared_ptr<event_bus::EventBus> bus);
  boost::asio::awaitable<Attempt> attempt(const std::string& method, const json& params,
                                          std::chrono::milliseconds timeout, const std::string& session);
  boost::asio::awaitable<common::Status> connect_once();
  // The proof exchange on the connection just installed (api/api_proof.h).
  boost::asio::awaitable<common::Status> authenticate();
  void install(std::shared_ptr<WsConnection> connection);
  void connection_ended(const WsConnection* connection);
  friend class WsConnection;

  boost::asio::any_io_executor executor_;
  std::string url_;
  std::optional<std::string> token_;
  std::shared_ptr<event_bus::EventBus> bus_;
  std::shared_ptr<WsConnection> connection_;
  std::shared_ptr<Flight> reconnect_;  // the connect in progress, shared by its callers
  std::function<void()> on_connected_;
};

// The error of a request whose caller was cancelled (its MCP call was cancelled by the client or
// its session ended) before the reply came: not a time-out, and the reply, if it comes, is dropped.
inline constexpr const char* kCancelledText = "cancelled";
bool is_cancelled(const common::Result<json>& outcome);

// "WebSocket request timed out after <n>s": whole seconds as "30", other durations with a fraction.
std::string format_seconds(std::chrono::milliseconds d);

}  // namespace tessaly::mcp::ws_client
