#pragma once
// The command line and environment of tessaly-mcp, read once into AppConfig.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessaly::mcp {

enum class TransportMode { Stdio, Http };

struct AppConfig {
  TransportMode transport = TransportMode::Stdio;
  std::string ws_url = "ws://127.0.0.1:9600";
  std::optional<std::string> token;
  std::optional<std::string> readonly_token;
  std::optional<std::vector<std::string>> allowed_devices;
  std::int32_t rate_limit = 0;
  std::int32_t session_timeout = 0;
  std::uint16_t port = 8080;
  std::string host = "127.0.0.1";
  std::optional<std::vector<std::string>> cors_origin;
  bool stateless = false;
  // Bearer token that HTTP clients must present (required when listening beyond loopback).
  std::optional<std::string> http_token;
};

// How parsing ended when it did not give a record: the text for standard output (help) or
// standard error (an error), and the exit status.
struct CommandLineExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Reads an environment variable; an unset or empty variable counts as not given.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
EnvLookup process_env();

std::variant<AppConfig, CommandLineExit> parse_command_line(const std::vector<std::string>& args, const EnvLookup& env);

std::string help_text();

}  // namespace tessaly::mcp
