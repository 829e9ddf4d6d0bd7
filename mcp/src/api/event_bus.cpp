/*
 * Relays published events to coroutines and keeps a cache of recent ones. Each event gets a
 * running number and a ring slot, and a subscription is just a cursor into that numbering, so
 * publishing never waits for a slow reader. A reader that has caught up parks on a timer in the
 * bus's waiter set; publish and close empty that set and cancel the timers, after which each
 * reader looks at the shared state again. The mutex guards that state and is never held across a
 * suspension.
 */
#include "api/event_bus.h"

#include "tessaly/common/json.h"
#include "tessaly/common/json_writer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace tessaly::mcp::event_bus {

namespace asio = boost::asio;

nlohmann::ordered_json to_ordered_json(const BusEvent& event) {
  nlohmann::ordered_json out;
  out["event"] = event.event;
  out["data"] = nlohmann::ordered_json(event.data);
  out["timestamp"] = event.timestamp;
  return out;
}

std::string event_json_text(const BusEvent& event) { return common::json_text(to_ordered_json(event), 2); }

bool matches_filter(const json& data, const json& filter) {
  if (data.is_object() && filter.is_object()) {
    // Extra keys in data are ignored: {"a":1} matches {"a":1,"b":2}, and an empty object filter
    // matches any object.
    for (auto it = filter.begin(); it != filter.end(); ++it) {  // ascending key order
      const auto found = data.find(it.key());
      if (found == data.end() || !common::json_equal_strict(*found, *it)) return false;
    }
    return true;
  }
  return common::json_equal_strict(data, filter);
}

EventBus::EventBus(std::size_t cache_capacity) : capacity_(cache_capacity), ring_(kChannelCapacity) {}

std::shared_ptr<EventBus> EventBus::create(std::size_t cache_capacity) {
  return std::shared_ptr<EventBus>(new EventBus(cache_capacity));
}

void EventBus::publish(BusEvent event) {
  std::set<std::shared_ptr<asio::steady_timer>> to_wake;
  {
    std::lock_guard lock(mutex_);
    if (capacity_ > 0) {
      // Dropping the oldest first keeps the cache within capacity_; a capacity of 0 turns it off.
      if (cache_.size() >= capacity_) cache_.pop_front();
      cache_.push_back(event);
    }
    // The move must follow the cache's copy. The number is taken before the increment, so event
    // 256 overwrites slot 0.
    ring_[published_ % kChannelCapacity] = std::move(event);
    ++published_;
    // Taking the whole set under the lock means each timer is cancelled for one wake-up only; a
    // reader that waits again registers a new one.
    to_wake.swap(waiters_);
  }
  for (const auto& timer : to_wake) {
    asio::post(timer->get_executor(), [timer] { timer->cancel(); });
  }
}

void EventBus::close() {
  std::set<std::shared_ptr<asio::steady_timer>> to_wake;
  {
    std::lock_guard lock(mutex_);
    // Events already in the ring are still handed out before a subscription reports Closed.
    closed_ = true;
    to_wake.swap(waiters_);
  }
  for (const auto& timer : to_wake) {
    asio::post(timer->get_executor(), [timer] { timer->cancel(); });
  }
}

std::size_t EventBus::cache_size() const {
  std::lock_guard lock(mutex_);
  return cache_.size();
}

Subscription EventBus::subscribe() {
  std::lock_guard lock(mutex_);
  // The cursor starts at the number the next event will get, so earlier events are not seen.
  return Subscription(shared_from_this(), published_);
}

std::vector<BusEvent> EventBus::recent_events(const std::optional<std::string>& event_type, std::size_t limit) const {
  std::vector<BusEvent> out;
  std::lock_guard lock(mutex_);
  // Walking from the newest end makes the limit keep the latest matches; the reverse below
  // restores oldest first.
  for (auto it = cache_.rbegin(); it != cache_.rend() && out.size() < limit; ++it) {
    if (!event_type || it->event == *event_type) out.push_back(*it);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

Subscription::~Subscription() = default;

asio::awaitable<Subscription::Received> Subscription::next(std::chrono::steady_clock::time_point deadline) {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto timer = std::make_shared<asio::steady_timer>(executor);
    {
      std::lock_guard lock(bus_->mutex_);
      const auto published = bus_->published_;
      // With cursor 10 and 300 published, the reader is 290 behind: the cursor moves to 44, the
      // oldest event still in the ring, and 10 to 43 are lost to it.
      if (published - cursor_ > EventBus::kChannelCapacity) {
        cursor_ = published - EventBus::kChannelCapacity;
        co_return Lagged{};
      }
      if (cursor_ < published) {
        co_return bus_->ring_[cursor_++ % EventBus::kChannelCapacity];
      }
      // Checked after the ring, so a held event wins over both Closed and a deadline already past.
      if (bus_->closed_) co_return Closed{};
      if (std::chrono::steady_clock::now() >= deadline) co_return TimedOut{};
      timer->expires_at(deadline);
      // Registered under the same lock as the checks above, so a publish cannot slip in between
      // them and go unnoticed.
      bus_->waiters_.insert(timer);
    }
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    {
      std::lock_guard lock(bus_->mutex_);
      // Needed when the deadline ended the wait, as the timer is then still in the set; after a
      // publish or close this finds nothing.
      bus_->waiters_.erase(timer);
    }
    // Woken by a publish or close (aborted) or by the deadline: the loop decides which.
  }
}

namespace {

// Built outside the coroutine: g++ 12 destroys an aggregate temporary such as Error{...} twice
// when it stands in a coroutine body.
common::Error error_text(std::string message) { return common::Error{std::move(message)}; }

}  // namespace

asio::awaitable<common::Result<BusEvent>> EventBus::wait_for(std::string name, std::optional<json> filter,
                                                             std::uint64_t timeout_ms, bool search_cache_first) {
  auto subscription = subscribe();  // before the cache search, so nothing published meanwhile is missed
  const auto matches = [&](const BusEvent& e) {
    return e.event == name && (!filter || filter->is_null() || matches_filter(e.data, *filter));
  };
  if (search_cache_first) {
    std::lock_guard lock(mutex_);
    // Newest first, so the latest cached match is returned.
    for (auto it = cache_.rbegin(); it != cache_.rend(); ++it) {
      if (matches(*it)) co_return *it;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  // Saturate instead of overflowing for huge timeouts.
  const auto max_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now)
          .count());
  const auto deadline =
      timeout_ms >= max_ms ? std::chrono::steady_clock::time_point::max() : now + std::chrono::milliseconds(timeout_ms);
  const auto timeout_text = "Timeout waiting for event '" + name + "' after " + std::to_string(timeout_ms) + "ms";
  for (;;) {
    auto received = co_await subscription.next(deadline);
    if (std::holds_alternative<Subscription::TimedOut>(received)) co_return error_text(timeout_text);
    if (std::holds_alternative<Subscription::Closed>(received)) co_return error_text("Event bus closed");
    // Lagged and events that do not match go round again with the same deadline, so the timeout
    // bounds the whole wait, not each receive.
    if (auto* event = std::get_if<BusEvent>(&received); event && matches(*event)) co_return std::move(*event);
  }
}

}  // namespace tessaly::mcp::event_bus
