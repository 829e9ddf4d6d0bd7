#pragma once
// Who may talk to the HTTP transport: the host and origin checks against DNS rebinding and other
// sites' pages, and the bearer token. (is_loopback_origin, constant_time_equal and
// is_valid_header_value are declared in http_transport.h for start-up and the tests.)

#include <string_view>

namespace tessaly::mcp::http_transport {

// A Host header that names this machine's loopback: "localhost", "*.localhost", 127.0.0.0/8 or
// "[::1]", with or without a port.
bool is_loopback_host(std::string_view host);
// "Bearer <token>" (the scheme in any case, one or more spaces), compared in constant time.
bool bearer_matches(std::string_view authorization, std::string_view token);
// A Content-Type whose media type is application/json (in any case), with or without parameters.
bool is_json_media_type(std::string_view content_type);

}  // namespace tessaly::mcp::http_transport
