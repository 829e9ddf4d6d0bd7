/*
 * Holds the live sessions by id and ends them on expiry, on request, to free a slot, or all at
 * once. Each removal calls end() before erasing, so calls are cancelled and waiting streams wake,
 * while a route still holding the shared pointer keeps its session alive. The table takes no lock,
 * so its calls must not overlap.
 */
#include "transport/http_sessions.h"

#include <algorithm>

namespace tessaly::mcp::http_transport {

namespace {

// A session that never went past initialize is given this long before it expires.
constexpr std::chrono::seconds kUnusedSessionTimeout{60};

}  // namespace

SessionTable::SessionTable(Duration idle_timeout, std::size_t max_sessions, SessionClock clock)
    : idle_timeout_(idle_timeout), max_sessions_(max_sessions), clock_(std::move(clock)) {}

bool SessionTable::expired(const Session& session, TimePoint now) const {
  // The shorter limit wins: with a 30 s idle timeout, an unused session also gets 30 s, not 60.
  const auto timeout =
      session.protocol->past_initialize() ? idle_timeout_ : std::min<Duration>(kUnusedSessionTimeout, idle_timeout_);
  return !session.busy() && now - session.last_active > timeout;
}

std::shared_ptr<Session> SessionTable::find(std::string_view id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  // Checked here too, since reap_idle skips walks and may not have reached this session yet.
  if (expired(*it->second, now())) {
    it->second->end();
    sessions_.erase(it);
    return nullptr;
  }
  return it->second;
}

void SessionTable::add(std::string id, std::shared_ptr<Session> session) {
  // Stamped before insertion: a default last_active would read as idle since the clock's epoch.
  touch(*session);
  sessions_.emplace(std::move(id), std::move(session));
}

void SessionTable::remove(std::string_view id) {
  const auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  it->second->end();
  sessions_.erase(it);
}

void SessionTable::reap_idle() {
  const auto at = now();
  const auto unused_timeout = std::min<Duration>(kUnusedSessionTimeout, idle_timeout_);
  if (at < next_reap_) return;
  // A 2 s idle timeout gives a walk every 500 ms at most; 10 minutes gives 60 s / 4, capped to 1
  // s.
  next_reap_ = at + std::min<Duration>(std::chrono::seconds(1), unused_timeout / 4);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (expired(*it->second, at)) {
      it->second->end();
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

bool SessionTable::make_room() {
  if (sessions_.size() < max_sessions_) return true;
  // The session idle longest gives way, one that never went past initialize before any other;
  // a session with a call or a stream open is in use and stays.
  auto chosen = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    const auto& session = *it->second;
    if (session.busy()) continue;
    if (chosen == sessions_.end()) {
      chosen = it;
      continue;
    }
    const auto& best = *chosen->second;
    const bool unused = !session.protocol->past_initialize();
    const bool best_unused = !best.protocol->past_initialize();
    // Age decides only between two sessions of the same kind.
    if (unused != best_unused ? unused : session.last_active < best.last_active) chosen = it;
  }
  if (chosen == sessions_.end()) return false;
  chosen->second->end();
  sessions_.erase(chosen);
  return true;
}

void SessionTable::end_all(const std::string& reason) {
  for (const auto& [id, session] : sessions_) session->end(reason);
  sessions_.clear();
}

}  // namespace tessaly::mcp::http_transport
