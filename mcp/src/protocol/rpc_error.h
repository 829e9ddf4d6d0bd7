#pragma once
// A JSON-RPC error that answers a call instead of a result (for example -32602 for arguments
// that do not decode).

#include <nlohmann/json.hpp>

#include <string>

namespace tessaly::mcp {

using json = nlohmann::json;

struct RpcError {
  int code = 0;
  std::string message;
  json data = nullptr;  // omitted from the answer when null
};

}  // namespace tessaly::mcp
