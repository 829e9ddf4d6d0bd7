#pragma once
// The sessions of the HTTP transport, named by their Mcp-Session-Id. A session that is idle past
// its timeout expires: the table is walked every so often, and a session found by name is checked
// on the way. The table reads time from the clock it is given, so that expiry can be tested
// without waiting for it.

#include "protocol/jsonrpc.h"
#include "util/async_mutex.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tessaly::mcp::http_transport {

using SessionClock = std::function<std::chrono::steady_clock::time_point()>;

struct Session {
  std::shared_ptr<jsonrpc::ProtocolSession> protocol;
  std::chrono::steady_clock::time_point last_active{};
  std::size_t streams = 0;  // open server streams
  std::unique_ptr<AsyncEvent> ended;
  bool busy() const { return streams > 0 || protocol->in_flight() > 0; }
  void end(const std::string& reason = jsonrpc::kSessionEnded) {
    protocol->cancel_all(reason);
    ended->set();
  }
};

class SessionTable {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // `clock` empty: the steady clock.
  SessionTable(Duration idle_timeout, std::size_t max_sessions, SessionClock clock);

  TimePoint now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }
  // The session was used now.
  void touch(Session& session) const { session.last_active = now(); }

  // The session of that name, or null; one that has just expired is ended and removed here.
  std::shared_ptr<Session> find(std::string_view id);
  void add(std::string id, std::shared_ptr<Session> session);
  // Ends the session of that name and removes it.
  void remove(std::string_view id);
  // Ends and removes every expired session; at most a few times per timeout, as the walk is over
  // the whole table.
  void reap_idle();
  // True when a new session fits: with the table full, the session idle longest gives way, one
  // that never went past initialize first, so that neither a flood of initialize requests nor
  // sessions opened and left cannot lock out new clients; false only when every session is in
  // use (a call or a stream open).
  bool make_room();
  // Ends every session (the server stops) and empties the table.
  void end_all(const std::string& reason);
  std::size_t size() const { return sessions_.size(); }

 private:
  bool expired(const Session& session, TimePoint now) const;

  Duration idle_timeout_;
  std::size_t max_sessions_;
  SessionClock clock_;
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
  TimePoint next_reap_{};
};

}  // namespace tessaly::mcp::http_transport
