#pragma once
// The token for the application's local API when none is given: the application keeps it in
// <data folder>/api-token, owner-only, where the data folder is $XDG_DATA_HOME/Tessaly
// (~/.local/share/Tessaly when XDG_DATA_HOME is unset or empty).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tessaly::mcp::ws_client {

std::filesystem::path default_token_file(const std::function<std::optional<std::string>(const std::string&)>& env);
// The file's first line, trimmed; nothing when it is missing, not a regular file, empty or larger
// than a token can be.
std::optional<std::string> read_token_file(const std::filesystem::path& path);

}  // namespace tessaly::mcp::ws_client
