#pragma once
// The common JSON writer (tessaly/common/json_writer.h) under the names tessaly-mcp's code uses.

#include "tessaly/common/json_writer.h"

namespace tessaly::mcp::protocol {

using common::json_text;
using common::json_text_in_place;
using common::kInPlaceFromBytes;
using common::write_json;
using common::write_json_string;

}  // namespace tessaly::mcp::protocol
