#pragma once

// A blocking WebSocket client over one loopback TCP socket, for benchmarks that need the cheapest
// honest client (a floor, or many client threads): the handshake, masked text frames out, whole
// messages in. Nothing is parsed; every call answers false once the connection fails.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaly::bench {

class BlockingWsClient {
 public:
  BlockingWsClient() = default;
  BlockingWsClient(const BlockingWsClient&) = delete;
  BlockingWsClient& operator=(const BlockingWsClient&) = delete;
  ~BlockingWsClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Ends the connection both ways: a read or write blocked on it returns.
  void shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }

  // Connects to 127.0.0.1:port and completes the handshake.
  bool open(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    const std::string hello =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!write_all(hello.data(), hello.size())) return false;
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (::recv(fd_, &c, 1, 0) != 1) return false;
      head += c;
    }
    return head.rfind("HTTP/1.1 101", 0) == 0;
  }

  // One text frame; requests here stay under 64 KiB. A zero mask leaves the payload as it is.
  bool send_text(const std::string& text) {
    if (text.size() > 0xFFFF) return false;
    std::string f;
    f.reserve(text.size() + 8);
    f += char(0x81);
    if (text.size() < 126) {
      f += char(0x80 | text.size());
    } else {
      f += char(0x80 | 126);
      f += char((text.size() >> 8) & 0xFF);
      f += char(text.size() & 0xFF);
    }
    f.append(4, '\0');
    f += text;
    return write_all(f.data(), f.size());
  }

  // One whole message (frames until FIN) into `out`, whose buffer is reused.
  bool read_message(std::string& out) {
    out.clear();
    for (;;) {
      unsigned char h[2];
      if (!read_all(h, 2)) return false;
      std::uint64_t len = h[1] & 0x7F;
      if (len == 126 || len == 127) {
        unsigned char e[8];
        const int n = len == 126 ? 2 : 8;
        if (!read_all(e, std::size_t(n))) return false;
        len = 0;
        for (int i = 0; i < n; ++i) len = (len << 8) | e[i];
      }
      const std::size_t at = out.size();
      out.resize(at + len);
      if (!read_all(out.data() + at, len)) return false;
      if (h[0] & 0x80) return true;
    }
  }

 private:
  bool write_all(const char* p, std::size_t n) {
    while (n) {
      const ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= std::size_t(w);
    }
    return true;
  }
  bool read_all(void* dst, std::size_t n) {
    auto* p = static_cast<char*>(dst);
    while (n) {
      // Acknowledge at once (Linux drops back to delayed acknowledgements, which would hold the
      // sender's last partial segment for up to 40 ms).
      int one = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      const ssize_t r = ::recv(fd_, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= std::size_t(r);
    }
    return true;
  }

  int fd_ = -1;
};

}  // namespace tessaly::bench
