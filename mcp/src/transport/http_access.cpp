/*
 * Pure checks on header text, with no state and no order of calls between them. Each takes a
 * string view and answers yes or no, so malformed input yields false rather than an error. The
 * host, origin and bearer checks share two small helpers, for case-blind comparison and for port
 * digits.
 */
#include "transport/http_access.h"

#include "transport/http_transport.h"

#include "tessaly/common/secure_compare.h"

#include <boost/asio/ip/address_v4.hpp>

#include <cctype>
#include <string>

namespace tessaly::mcp::http_transport {

namespace asio = boost::asio;

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for negative values, which a plain char above 0x7f
    // can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Empty input is false, so a colon with no port after it, as in "localhost:", is refused by the
// callers.
bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool is_loopback_origin(std::string_view origin) {
  std::string_view rest;
  if (origin.rfind("http://", 0) == 0) {
    rest = origin.substr(7);
  } else if (origin.rfind("https://", 0) == 0) {
    rest = origin.substr(8);
  } else {
    return false;
  }
  for (std::string_view host :
       {std::string_view("localhost"), std::string_view("127.0.0.1"), std::string_view("[::1]")}) {
    if (rest.size() < host.size() || rest.substr(0, host.size()) != host) continue;
    const auto tail = rest.substr(host.size());
    if (tail.empty() || (tail[0] == ':' && all_digits(tail.substr(1)))) return true;
  }
  return false;
}

bool constant_time_equal(std::string_view a, std::string_view b) { return common::constant_time_equal(a, b); }

bool is_loopback_host(std::string_view host) {
  // Strip the port: "[::1]:8080", "localhost:8080", "127.0.0.1".
  std::string_view name = host;
  if (!name.empty() && name.front() == '[') {
    const auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    const auto tail = name.substr(close + 1);
    if (!tail.empty() && !(tail[0] == ':' && all_digits(tail.substr(1)))) return false;
    return name.substr(1, close - 1) == "::1";
  }
  // An IPv6 address without brackets fails here or below: "::1" splits at its last colon into "::"
  // and "1", and "::" is no IPv4 address.
  if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
    if (!all_digits(name.substr(colon + 1))) return false;
    name = name.substr(0, colon);
  }
  if (iequals(name, "localhost")) return true;
  // The suffix has 10 characters, so the size test demands at least one before the dot.
  if (name.size() > 10 && iequals(name.substr(name.size() - 10), ".localhost")) return true;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address_v4(std::string(name), ec);
  return !ec && address.is_loopback();
}

bool bearer_matches(std::string_view authorization, std::string_view token) {
  // The scheme is case-insensitive; one or more spaces separate it from the credentials.
  constexpr std::string_view scheme = "bearer";
  // The length test comes first so that the index of the separator stays in range.
  if (authorization.size() <= scheme.size() || !iequals(authorization.substr(0, scheme.size()), scheme) ||
      authorization[scheme.size()] != ' ') {
    return false;
  }
  auto credentials = authorization.substr(scheme.size());
  while (!credentials.empty() && credentials.front() == ' ') credentials.remove_prefix(1);
  // Empty credentials are refused before the comparison, so an empty token never matches.
  return !credentials.empty() && constant_time_equal(credentials, token);
}

bool is_json_media_type(std::string_view content_type) {
  // type "/" subtype, then optional white space before the parameters' ";".
  auto media_type = content_type.substr(0, content_type.find(';'));
  while (!media_type.empty() && (media_type.back() == ' ' || media_type.back() == '\t')) media_type.remove_suffix(1);
  while (!media_type.empty() && (media_type.front() == ' ' || media_type.front() == '\t')) media_type.remove_prefix(1);
  return iequals(media_type, "application/json");
}

bool is_valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    // Refusing CR and LF keeps a value from ending its header line early; bytes from 0x80 up pass.
    if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
  }
  return true;
}
}  // namespace tessaly::mcp::http_transport
