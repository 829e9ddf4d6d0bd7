#pragma once
// The in-process relay of the events that the application pushes over its local API.
//
// Two faces: a broadcast channel (each subscription sees every event published after it
// subscribed, at most 256 behind; a subscription that falls further behind is told it lagged and
// goes on with the oldest event still held) and a cache of the most recent events.
//
// Data is guarded by a mutex, so publish and the queries may be called from any thread. Waking a
// waiting subscription is posted to that subscription's executor; the program runs its network
// code on one single-threaded io_context, which makes that hand-over race-free.

#include "tessaly/common/result.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tessaly::mcp::event_bus {

using json = nlohmann::json;

struct BusEvent {
  std::string event;
  json data;                    // the payload as sent; null when the push had none
  std::uint64_t timestamp = 0;  // Unix milliseconds at receipt
};

// The fixed encoding: members event, data, timestamp in this order.
nlohmann::ordered_json to_ordered_json(const BusEvent& event);
// The pretty text of one event, as the event tools answer it.
std::string event_json_text(const BusEvent& event);

// True when every key of an object filter is in the object data with an equal value; otherwise
// (either side not an object) when data equals filter as a whole.
bool matches_filter(const json& data, const json& filter);

class EventBus;

class Subscription {
 public:
  struct Lagged {};
  struct Closed {};
  struct TimedOut {};
  using Received = std::variant<BusEvent, Lagged, Closed, TimedOut>;

  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&&) noexcept = default;
  ~Subscription();

  // The next event, or Lagged/Closed, or TimedOut once the deadline has passed.
  boost::asio::awaitable<Received> next(
      std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

 private:
  friend class EventBus;
  Subscription(std::shared_ptr<EventBus> bus, std::uint64_t cursor) : bus_(std::move(bus)), cursor_(cursor) {}
  std::shared_ptr<EventBus> bus_;
  std::uint64_t cursor_ = 0;
};

class EventBus : public std::enable_shared_from_this<EventBus> {
 public:
  static constexpr std::size_t kChannelCapacity = 256;

  static std::shared_ptr<EventBus> create(std::size_t cache_capacity);

  void publish(BusEvent event);
  Subscription subscribe();
  // The newest `limit` events (of one name when given), oldest first.
  std::vector<BusEvent> recent_events(const std::optional<std::string>& event_type, std::size_t limit) const;
  // The first event named `name` whose data matches `filter`, or "Timeout waiting for event
  // '<name>' after <timeout>ms" / "Event bus closed".
  boost::asio::awaitable<common::Result<BusEvent>> wait_for(std::string name, std::optional<json> filter,
                                                            std::uint64_t timeout_ms, bool search_cache_first);
  // Ends every subscription (their next receive reports Closed).
  void close();

  std::size_t cache_size() const;

 private:
  friend class Subscription;
  explicit EventBus(std::size_t cache_capacity);

  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::deque<BusEvent> cache_;
  std::vector<BusEvent> ring_;   // kChannelCapacity slots, event n at n % kChannelCapacity
  std::uint64_t published_ = 0;  // events ever published
  bool closed_ = false;
  std::set<std::shared_ptr<boost::asio::steady_timer>> waiters_;
};

}  // namespace tessaly::mcp::event_bus
