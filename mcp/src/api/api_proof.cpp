/*
 * Makes the nonces and keyed digests of the proof exchange, both as lowercase hex text. It keeps
 * no state between calls, and an OpenSSL failure is thrown as std::runtime_error, so a caller
 * never gets a partial value.
 */
#include "api/api_proof.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace tessaly::mcp::api_proof {

namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first and zeros kept: 0x0a gives "0a".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xf]);
  }
  return out;
}

}  // namespace

std::string new_nonce() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) throw std::runtime_error("no random bytes for a nonce");
  return hex(bytes.data(), bytes.size());
}

std::string proof(std::string_view token, std::string_view role, std::string_view client_nonce,
                  std::string_view server_nonce) {
  std::string message = "tessaly-api-";
  // Both ends must build exactly these bytes, order and newlines included, or their proofs differ.
  message.append(role).append("\n").append(client_nonce).append("\n").append(server_nonce);
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), token.data(), int(token.size()), reinterpret_cast<const unsigned char*>(message.data()),
            message.size(), mac.data(), &size)) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  // HMAC set size to 32 for SHA-256; the rest of the larger array is left out.
  return hex(mac.data(), size);
}

}  // namespace tessaly::mcp::api_proof
