#include "main/config.h"

#include "api/api_token.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <map>

namespace tessaly::mcp {

namespace {

enum class Kind { Text, List, Int32, Port, Transport, Flag, SecretFile };

struct OptionDef {
  const char* name;
  const char* value_name;  // empty for a flag
  const char* env;         // nullptr when there is none
  const char* default_value;
  const char* help;
  Kind kind;
};

// In the order of AppConfig's fields and of the help text.
const OptionDef kOptions[] = {
    {"transport", "TRANSPORT", "TESSALY_TRANSPORT", "stdio", "Transport mode: \"stdio\" (default) or \"http\"",
     Kind::Transport},
    {"ws-url", "WS_URL", nullptr, "ws://127.0.0.1:9600", "Tessaly WebSocket server URL", Kind::Text},
    // A secret never comes from the command line, which every local user can read: its option
    // names a file whose first line is the secret, and its variable holds the secret itself.
    {"token-file", "FILE", "TESSALY_TOKEN", nullptr,
     "File holding the authentication token for full-control access (the variable holds the token)", Kind::SecretFile},
    {"readonly-token-file", "FILE", "TESSALY_READONLY_TOKEN", nullptr,
     "File holding the authentication token for read-only access (screenshot, status only \u2014 no input; the "
     "variable holds the token)",
     Kind::SecretFile},
    {"allowed-devices", "ALLOWED_DEVICES", "TESSALY_ALLOWED_DEVICES", nullptr,
     "Comma-separated list of allowed device IDs (restrict which devices AI can connect to)", Kind::List},
    {"rate-limit", "RATE_LIMIT", "TESSALY_RATE_LIMIT", "0",
     "Maximum API requests per minute per client (0 = unlimited)", Kind::Int32},
    {"session-timeout", "SESSION_TIMEOUT", "TESSALY_SESSION_TIMEOUT", "0",
     "Session timeout in seconds (0 = no timeout)", Kind::Int32},
    {"port", "PORT", "TESSALY_HTTP_PORT", "8080", "HTTP listen port (only used when transport=http)", Kind::Port},
    {"host", "HOST", "TESSALY_HTTP_HOST", "127.0.0.1", "HTTP listen host (only used when transport=http)", Kind::Text},
    {"cors-origin", "CORS_ORIGIN", "TESSALY_CORS_ORIGIN", nullptr,
     "Allowed CORS origins, comma-separated (only used when transport=http, empty = no CORS headers)", Kind::List},
    {"stateless", "", nullptr, nullptr, "Enable stateless HTTP mode (no session tracking). Default is stateful",
     Kind::Flag},
    {"http-token-file", "FILE", "TESSALY_HTTP_TOKEN", nullptr,
     "File holding the bearer token HTTP clients must send (required when host is not a loopback address; the "
     "variable holds the token)",
     Kind::SecretFile},
};

const char* const kUsage = "Usage: tessaly-mcp [OPTIONS]";

std::vector<std::string> split_commas(const std::string& value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto comma = value.find(',', start);
    out.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

template <class T>
bool parse_integer(const std::string& text, T& out) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (*begin == '+') ++begin;
  // from_chars takes a '-' of its own: "+-5" must not pass as -5
  if (begin == end || (*begin == '-' && text[0] == '+')) return false;
  const auto [ptr, ec] = std::from_chars(begin, end, out);
  return ec == std::errc() && ptr == end;
}

CommandLineExit usage_error(const std::string& message) {
  return CommandLineExit{2, "", "error: " + message + "\n\n" + kUsage + "\n\nFor more information, try '--help'.\n"};
}

// The options that once took a secret on the command line, with what takes it now.
const char* secret_option_instead(const std::string& name) {
  if (name == "token") return "--token-file <FILE> or TESSALY_TOKEN";
  if (name == "readonly-token") return "--readonly-token-file <FILE> or TESSALY_READONLY_TOKEN";
  if (name == "http-token") return "--http-token-file <FILE> or TESSALY_HTTP_TOKEN";
  return nullptr;
}

}  // namespace

EnvLookup process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) return std::nullopt;
    return std::string(value);
  };
}

std::string help_text() {
  std::string out = "MCP bridge for Tessaly remote desktop\n\n";
  out += kUsage;
  out += "\n\nOptions:\n";
  for (const auto& o : kOptions) {
    out += "      --";
    out += o.name;
    if (*o.value_name) {
      out += " <";
      out += o.value_name;
      out += ">";
    }
    out += "\n          ";
    out += o.help;
    if (o.env) {
      out += " [env: ";
      out += o.env;
      out += "=]";
    }
    if (o.default_value) {
      out += " [default: ";
      out += o.default_value;
      out += "]";
    }
    out += "\n";
  }
  out += "  -h, --help\n          Print help\n";
  return out;
}

std::variant<AppConfig, CommandLineExit> parse_command_line(const std::vector<std::string>& args,
                                                            const EnvLookup& env) {
  // The raw values per option: from the command line, else from the environment.
  std::map<std::string, std::vector<std::string>> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") return CommandLineExit{0, help_text(), ""};
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) return usage_error("unexpected argument '" + arg + "' found");
    const auto eq = arg.find('=');
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const OptionDef* def = nullptr;
    for (const auto& o : kOptions) {
      if (name == o.name) def = &o;
    }
    if (const char* instead = secret_option_instead(name)) {
      return usage_error("'--" + name +
                         "' would put a secret on the command line, which every local user can read; use " + instead);
    }
    if (!def) return usage_error("unexpected argument '--" + name + "' found");
    auto& values = given[name];
    if (def->kind != Kind::List && !values.empty()) {
      return usage_error("the argument '--" + name + "' cannot be used multiple times");
    }
    if (def->kind == Kind::Flag) {
      if (eq != std::string::npos) return usage_error("unexpected value for '--" + name + "'");
      values.emplace_back("true");
      continue;
    }
    if (eq != std::string::npos) {
      values.push_back(arg.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      values.push_back(args[++i]);
    } else {
      return usage_error("a value is required for '--" + name + " <" + def->value_name + ">' but none was supplied");
    }
  }

  AppConfig config;
  for (const auto& o : kOptions) {
    std::vector<std::string> values;
    if (const auto it = given.find(o.name); it != given.end()) {
      values = it->second;
      if (o.kind == Kind::SecretFile) {
        // The file's first line stands for the value; the file itself is never shown.
        auto secret = ws_client::read_token_file(values.front());
        if (!secret) {
          return usage_error("cannot read a secret from '" + values.front() + "' for '--" + o.name +
                             "': it must be a readable regular file (not a link) whose first line holds it");
        }
        values = {std::move(*secret)};
      }
    } else if (o.env) {
      if (auto v = env(o.env)) values.push_back(*v);
    }
    if (values.empty()) continue;  // the field keeps its default (or stays absent)
    const std::string name = o.name;
    const std::string& value = values.front();
    const auto invalid = [&](const std::string& reason) {
      return usage_error("invalid value '" + value + "' for '--" + name + " <" + o.value_name + ">': " + reason);
    };
    switch (o.kind) {
      case Kind::Transport:
        if (value == "stdio") {
          config.transport = TransportMode::Stdio;
        } else if (value == "http") {
          config.transport = TransportMode::Http;
        } else {
          return invalid("unknown transport mode '" + value + "', expected 'stdio' or 'http'");
        }
        break;
      case Kind::Int32: {
        std::int32_t n = 0;
        if (!parse_integer(value, n)) return invalid("invalid digit found in string or number too large");
        (name == "rate-limit" ? config.rate_limit : config.session_timeout) = n;
        break;
      }
      case Kind::Port: {
        std::uint16_t n = 0;
        if (!parse_integer(value, n)) return invalid("0..=65535 is the range of valid ports");
        config.port = n;
        break;
      }
      case Kind::List: {
        std::vector<std::string> list;
        for (const auto& v : values) {
          for (auto& piece : split_commas(v)) list.push_back(std::move(piece));
        }
        (name == "allowed-devices" ? config.allowed_devices : config.cors_origin) = std::move(list);
        break;
      }
      case Kind::Flag: config.stateless = true; break;
      case Kind::Text:
        if (name == "ws-url") config.ws_url = value;
        if (name == "host") config.host = value;
        break;
      case Kind::SecretFile:
        if (name == "token-file") config.token = value;
        if (name == "readonly-token-file") config.readonly_token = value;
        if (name == "http-token-file") config.http_token = value;
        break;
    }
  }
  return config;
}

}  // namespace tessaly::mcp
