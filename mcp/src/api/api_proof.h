#pragma once
// The proof exchange of the local API, in which both ends show that they hold the token without
// sending it: the client sends a nonce ("authChallenge"), the server answers a nonce of its own
// with its proof, and only once that proof checks out does the client send its own
// ("authProof"). A proof is the lowercase hex HMAC-SHA256, keyed with the token, of
// "tessaly-api-<role>\n<client nonce>\n<server nonce>", the role being "server" or "client" so
// that neither end can hand the other's proof back.

#include <string>
#include <string_view>

namespace tessaly::mcp::api_proof {

inline constexpr std::string_view kServerRole = "server";
inline constexpr std::string_view kClientRole = "client";

// 32 random bytes as lowercase hex.
std::string new_nonce();
std::string proof(std::string_view token, std::string_view role, std::string_view client_nonce,
                  std::string_view server_nonce);

}  // namespace tessaly::mcp::api_proof
