#pragma once
// The request handler behind the MCP transport targets: the real prompts and a few tools of our
// own that answer at once (echo, a record decoder, a failure), over an API client that is never
// reached (nothing listens on its port).

#include "server/server.h"

#include <boost/asio/any_io_executor.hpp>

#include <memory>

namespace fuzz_support {

std::shared_ptr<tessaly::mcp::McpBridgeServer> make_mcp_handler(boost::asio::any_io_executor executor);

}  // namespace fuzz_support
