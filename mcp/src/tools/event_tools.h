#pragma once
// The event tools: the fixed catalogue of event types, the recent events from the bus's cache,
// and the waits for one event (any, a screen change, a clipboard change, a connection state).
// They send nothing to the application; a failure is an "Error: " text.

#include "records/params.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace tessaly::mcp {
class McpBridgeServer;
}

namespace tessaly::mcp::events {

boost::asio::awaitable<std::string> list_event_types(McpBridgeServer& server);
boost::asio::awaitable<std::string> get_recent_events(McpBridgeServer& server, const records::GetRecentEventsParam& p);
boost::asio::awaitable<std::string> wait_for_event(McpBridgeServer& server, const records::WaitForEventParam& p);
boost::asio::awaitable<std::string> wait_for_screen_change(McpBridgeServer& server,
                                                           const records::WaitForScreenChangeParam& p);
boost::asio::awaitable<std::string> wait_for_clipboard_change(McpBridgeServer& server,
                                                              const records::WaitForClipboardChangeParam& p);
boost::asio::awaitable<std::string> wait_for_connection_state(McpBridgeServer& server,
                                                              const records::WaitForConnectionStateParam& p);

// The catalogue as list_event_types answers it: [{data_fields, description, event}, ...].
nlohmann::json event_type_catalogue();

}  // namespace tessaly::mcp::events
