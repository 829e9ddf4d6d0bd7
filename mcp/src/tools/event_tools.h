#pragma once
// The event tools: the fixed catalogue of event types, the recent events from the bus's cache,
// and the waits for one event (any, a screen change, a clipboard change, a connection state).
// They send nothing to the application; a failure is an "Error: " text.

#include "records/params.h"
#include "tools/tool_context.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace tessaly::mcp::events {

boost::asio::awaitable<std::string> list_event_types(const ToolContext& context);
boost::asio::awaitable<std::string> get_recent_events(const ToolContext& context,
                                                      const records::GetRecentEventsParam& p);
boost::asio::awaitable<std::string> wait_for_event(const ToolContext& context, const records::WaitForEventParam& p);
boost::asio::awaitable<std::string> wait_for_screen_change(const ToolContext& context,
                                                           const records::WaitForScreenChangeParam& p);
boost::asio::awaitable<std::string> wait_for_clipboard_change(const ToolContext& context,
                                                              const records::WaitForClipboardChangeParam& p);
boost::asio::awaitable<std::string> wait_for_connection_state(const ToolContext& context,
                                                              const records::WaitForConnectionStateParam& p);

// The catalogue as list_event_types answers it: [{data_fields, description, event}, ...].
nlohmann::json event_type_catalogue();

}  // namespace tessaly::mcp::events
