#pragma once
// Random (version 4) UUIDs as lower-case hyphenated text: session ids and workflow ids.

#include <string>

namespace tessaly::mcp {

std::string random_uuid_text();

}  // namespace tessaly::mcp
