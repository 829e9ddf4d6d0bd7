/*
 * Answers the event tools: it lists the known event types, returns recently cached events, and
 * waits for the next matching event. The general, screen and clipboard waits hand a name, a filter
 * and a time limit to the event bus and turn its result into text. The wait for a connection state
 * instead subscribes itself, looks at the cache, then reads events in a loop, because a failed
 * connection must end it early. Failures come back as ordinary strings beginning with "Error: ".
 * The coroutines take the context and the parameters by reference, so both must stay alive until
 * the answer is ready.
 */
#include "tools/event_tools.h"

#include "api/event_bus.h"
#include "tessaly/common/json.h"
#include "tessaly/common/json_writer.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace tessaly::mcp::events {

namespace asio = boost::asio;
using json = nlohmann::json;
using event_bus::BusEvent;

namespace {

// One documented event. The pointers are kept, not copied, so they must point to text that lives
// as long as the table, as string literals do.
struct CatalogueEntry {
  const char* event;
  const char* description;
  // Descriptive only: nothing here compares these names with the data an event really carries.
  std::vector<const char*> data_fields;
};

// Built on the first call and then shared, so the returned reference stays valid between calls.
// The waits do not consult it: wait_for_event passes on a name that is not listed here.
const std::vector<CatalogueEntry>& catalogue() {
  static const std::vector<CatalogueEntry> entries = {
      {"connectionStateChanged",
       "Fired when a remote connection changes state (connecting, connected, disconnected, failed)",
       {"deviceId", "state", "hostInfo"}},
      {"clipboardChanged", "Fired when the remote clipboard content changes", {"deviceId", "text"}},
      {"connectionAdded", "Fired when a new outgoing connection is created", {"deviceId"}},
      {"connectionRemoved", "Fired when an outgoing connection is removed", {"deviceId"}},
      {"videoLayoutChanged", "Fired when the remote desktop video resolution changes", {"deviceId", "width", "height"}},
      {"screenChanged",
       "Fired when the remote desktop screen content visually changes (at most 5×/s per connection, based on frame "
       "hash diff). Use wait_for_screen_change to wait for this event.",
       {"deviceId", "frameHash", "timestamp"}},
      {"hostReady", "Fired when the local host service is ready to accept connections", {"deviceId", "accessCode"}},
      {"accessCodeChanged", "Fired when the local host access code is refreshed", {"accessCode"}},
      // The application sends the client's own keys (deviceId among them) with its connectionId on
      // a connect, and only connectionId and reason on a disconnect.
      {"hostClientConnected", "Fired when a remote client connects to this host", {"connectionId", "deviceId"}},
      {"hostClientDisconnected", "Fired when a remote client disconnects from this host", {"connectionId", "reason"}},
      {"hostSignalingStateChanged",
       "Fired when the host signaling server connection state changes",
       {"state", "retryCount", "nextRetryIn", "error"}},
      {"hostProcessStatusChanged", "Fired when the host process status changes", {"status"}},
      {"clientProcessStatusChanged", "Fired when the client process status changes", {"status"}},
  };
  return entries;
}

std::string answer(const common::Result<BusEvent>& found) {
  if (!found) return "Error: " + found.error();
  return event_bus::event_json_text(found.value());
}

std::string timeout_text(const std::string& name, std::uint64_t timeout_ms) {
  return "Timeout waiting for event '" + name + "' after " + std::to_string(timeout_ms) + "ms";
}

// Turns a caller's timeout into a time point without overflow. The value can be any 64-bit number,
// and adding a huge one to the current time would wrap into the past and end the wait at once.
std::chrono::steady_clock::time_point deadline_after(std::uint64_t timeout_ms) {
  const auto now = std::chrono::steady_clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
  // Compared as unsigned, before the conversion to signed milliseconds: 18446744073709551615 gives
  // the latest possible time point, while 5000 gives now plus five seconds.
  if (timeout_ms >= static_cast<std::uint64_t>(room.count())) return std::chrono::steady_clock::time_point::max();
  return now + std::chrono::milliseconds(timeout_ms);
}

}  // namespace

// The objects are plain json, which sorts its keys, so each entry is written as data_fields,
// description, event, whatever the order given below.
json event_type_catalogue() {
  json array = json::array();
  for (const auto& entry : catalogue()) {
    json fields = json::array();
    for (const char* f : entry.data_fields) fields.push_back(f);
    array.push_back({{"event", entry.event}, {"description", entry.description}, {"data_fields", std::move(fields)}});
  }
  return array;
}

asio::awaitable<std::string> list_event_types(const ToolContext&) {
  co_return common::json_text(event_type_catalogue(), 2);
}

asio::awaitable<std::string> get_recent_events(const ToolContext& context, const records::GetRecentEventsParam& p) {
  // The cap is applied in 64 bits before the narrowing cast: 500 becomes 100, 7 stays 7, and no
  // limit means 20. An explicit 0 is passed on as 0.
  const std::size_t limit = p.limit ? static_cast<std::size_t>(std::min<std::uint64_t>(p.limit->value, 100)) : 20;
  const auto found = context.events->recent_events(p.event_type, limit);
  // An ordered array keeps the key order that to_ordered_json chose; plain json would sort the
  // keys.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& e : found) array.push_back(event_bus::to_ordered_json(e));
  co_return common::json_text(array, 2);
}

asio::awaitable<std::string> wait_for_event(const ToolContext& context, const records::WaitForEventParam& p) {
  const std::uint64_t timeout = p.timeout_ms ? p.timeout_ms->value : 30000;
  co_return answer(co_await context.events->wait_for(p.event, p.filter, timeout, false));
}

asio::awaitable<std::string> wait_for_screen_change(const ToolContext& context,
                                                    const records::WaitForScreenChangeParam& p) {
  const std::uint64_t timeout = p.timeout_ms ? p.timeout_ms->value : 5000;
  std::optional<json> filter = json{{"deviceId", p.device_id}};
  co_return answer(co_await context.events->wait_for("screenChanged", std::move(filter), timeout, false));
}

asio::awaitable<std::string> wait_for_clipboard_change(const ToolContext& context,
                                                       const records::WaitForClipboardChangeParam& p) {
  const std::uint64_t timeout = p.timeout_ms ? p.timeout_ms->value : 10000;
  std::optional<json> filter = json{{"deviceId", p.device_id}};
  co_return answer(co_await context.events->wait_for("clipboardChanged", std::move(filter), timeout, false));
}

// Answers from the cache only when the device's newest cached state is the one asked for: an
// older "connected" followed by "disconnected" must not report the device as connected.
// "Error: the connection to <id> failed (<why>) instead of reaching \"<state>\": <event>".
static std::string connection_failed_text(const std::string& device_id, const std::string& state,
                                          const BusEvent& event) {
  // Looks for the reason in the event's own "error" first, then in hostInfo's. An empty string or
  // a value of another type counts as no reason, so the search goes on. Each contains check must
  // come before its lookup, since reading a missing key of a const json is undefined.
  std::string why;
  const json& data = event.data;
  if (data.contains("error") && data["error"].is_string()) why = data["error"].get<std::string>();
  if (why.empty() && data.contains("hostInfo") && data["hostInfo"].is_object() && data["hostInfo"].contains("error") &&
      data["hostInfo"]["error"].is_string()) {
    why = data["hostInfo"]["error"].get<std::string>();
  }
  // Neither place gave a reason, so the text names likely causes.
  if (why.empty()) why = "a wrong access code or an unreachable device";
  return "Error: the connection to " + device_id + " failed (" + why + ") instead of reaching \"" + state +
         "\": " + event_bus::event_json_text(event);
}

asio::awaitable<std::string> wait_for_connection_state(const ToolContext& context,
                                                       const records::WaitForConnectionStateParam& p) {
  static const std::string kEvent = "connectionStateChanged";
  const std::uint64_t timeout = p.timeout_ms ? p.timeout_ms->value : 30000;
  const json device_filter = {{"deviceId", p.device_id}};
  const json state_filter = {{"deviceId", p.device_id}, {"state", p.state}};
  auto& bus = *context.events;
  auto subscription = bus.subscribe();  // before looking at the cache, so nothing published meanwhile is missed
  // No limit is set, so that many state changes of other devices cannot push this device's newest
  // one out of the result.
  const auto cached = bus.recent_events(kEvent, std::numeric_limits<std::size_t>::max());
  // Searched from the back, where the newest events are; the filter names only the device, so the
  // match is its latest state, whichever that is.
  const auto newest = std::find_if(cached.rbegin(), cached.rend(),
                                   [&](const BusEvent& e) { return event_bus::matches_filter(e.data, device_filter); });
  if (newest != cached.rend() && event_bus::matches_filter(newest->data, state_filter)) {
    co_return event_bus::event_json_text(*newest);
  }
  // A connection that failed (a refused access code, an offline device) never reaches another
  // state: that is the answer as soon as it is known, not a time-out. A failure already cached
  // counts when it came after this server's latest connect to the device; an older one belongs
  // to an attempt that a new connect has replaced.
  const json failed_filter = {{"deviceId", p.device_id}, {"state", "failed"}};
  // A caller who asked for "failed" gets that event as a normal answer above, never as an error
  // text.
  if (p.state != "failed" && newest != cached.rend() && event_bus::matches_filter(newest->data, failed_filter)) {
    const auto connected_at = context.connects ? context.connects->last(p.device_id) : std::nullopt;
    // With a connect at 1000, a failure at 1200 or exactly 1000 ends the call, while one at 900 is
    // passed over and the wait begins. Without a recorded connect the cached failure cannot be
    // placed, so it is passed over too.
    if (connected_at && static_cast<std::int64_t>(newest->timestamp) >= *connected_at) {
      co_return connection_failed_text(p.device_id, p.state, *newest);
    }
  }
  // Fixed once, outside the loop, so unrelated events do not prolong the wait: after one at 20 s,
  // a 30 s limit leaves 10 s.
  const auto deadline = deadline_after(timeout);
  for (;;) {
    auto received = co_await subscription.next(deadline);
    if (std::holds_alternative<event_bus::Subscription::TimedOut>(received))
      co_return "Error: " + timeout_text(kEvent, timeout);
    if (std::holds_alternative<event_bus::Subscription::Closed>(received))
      co_return std::string("Error: Event bus closed");
    const auto* event = std::get_if<BusEvent>(&received);
    if (event && event->event == kEvent && event_bus::matches_filter(event->data, state_filter)) {
      co_return event_bus::event_json_text(*event);
    }
    // Unlike a cached failure, one received here is not compared with the time of the last
    // connect: it ends the wait at once. Other events and other devices' states fall through to
    // the next round.
    if (event && event->event == kEvent && p.state != "failed" &&
        event_bus::matches_filter(event->data, failed_filter)) {
      co_return connection_failed_text(p.device_id, p.state, *event);
    }
  }
}

}  // namespace tessaly::mcp::events
