#pragma once
// A scripted stand-in for the application's local WebSocket API, on 127.0.0.1 with a free port,
// running on a thread of its own. It records every frame it receives, answers `auth` as the
// application does, and lets a test decide what to answer everything else.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::mcp::testing {

using json = nlohmann::json;

class FakeApi {
 public:
  struct Options {
    std::optional<std::string> token;  // full-control token; none: no authentication
    std::optional<std::string> readonly_token;
    bool script_auth = false;  // hand auth to the handler like any other method
  };

  // One connected client, as seen by the handler.
  class Peer {
   public:
    virtual ~Peer() = default;
    virtual int index() const = 0;  // 0 for the first connection, 1 for the next, ...
    virtual void send(std::string text) = 0;
    virtual void send_binary(std::string bytes) = 0;
    virtual void send_after(std::chrono::milliseconds delay, std::string text) = 0;
    virtual void close() = 0;
    void reply(const json& id, json result) { send(json{{"id", id}, {"result", std::move(result)}}.dump()); }
    void reply_error(const json& id, int code, const std::string& message) {
      send(json{{"id", id}, {"error", {{"code", code}, {"message", message}}}}.dump());
    }
  };

  struct Received {
    int connection;
    json frame;
    std::string text;  // the frame as it came
  };

  // Decides the answer to one request (auth is answered before it is consulted).
  using Handler = std::function<void(Peer& peer, const json& request)>;

  FakeApi();
  explicit FakeApi(Options options);
  ~FakeApi();
  FakeApi(const FakeApi&) = delete;
  FakeApi& operator=(const FakeApi&) = delete;

  std::uint16_t port() const;
  std::string url() const;  // ws://127.0.0.1:<port>

  // Default: every request is answered {"result":{"method":<method>}}.
  void on_request(Handler handler);
  void push(const std::string& event, const json& data);  // to every open, authenticated connection
  void push_raw(const std::string& text);
  void close_all();

  std::vector<Received> received() const;
  std::vector<std::string> methods() const;  // methods of the received requests, in order
  // Waits (up to the timeout) until at least n frames have arrived.
  bool wait_received(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Sends a WebSocket ping on every open connection; pongs() counts the answers that came.
  void ping_all();
  int pongs() const;
  bool wait_pongs(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  int connections_opened() const;
  int connections_open() const;
  bool wait_open(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// A reply of `size` bytes of base64-like text, as a screenshot would carry.
std::string big_text(std::size_t size);

}  // namespace tessaly::mcp::testing
