#include "peer_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include "frame_io.h"
#include "tessaly/common/json.h"

namespace tessaly::sim {
namespace {

bool readExactly(int fd, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r > 0)
      got += std::size_t(r);
    else if (r < 0 && errno == EINTR)
      continue;
    else
      return false;
  }
  return true;
}

}  // namespace

PeerLink::PeerLink(int fd) : m_fd(fd) {
  m_writer = std::thread([this] { writerLoop(); });
}

PeerLink::~PeerLink() {
  close();
  if (m_writer.joinable()) m_writer.join();
  ::close(m_fd);
}

bool PeerLink::send(nlohmann::json header, Bytes payload) {
  if (m_closed) return false;
  if (payload) header["payloadBytes"] = payload->size();
  Item item{common::dump_compact(header), std::move(payload)};
  const std::size_t size = item.header.size() + (item.payload ? item.payload->size() : 0);
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return false;
    if (m_queued + size <= kMaxPeerQueue) {
      m_queued += size;
      m_queue.push_back(std::move(item));
      m_wake.notify_one();
      return true;
    }
  }
  close();
  return false;
}

void PeerLink::setReceiveTimeout(int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::size_t PeerLink::queuedBytes() const {
  std::lock_guard lock(m_mutex);
  return m_queued;
}

void PeerLink::writerLoop() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [&] { return m_closed || !m_queue.empty() || m_finishing; });
      if (m_closed) return;
      if (m_queue.empty()) {  // finishing, and everything is written
        lock.unlock();
        close();
        return;
      }
      item = std::move(m_queue.front());
      m_queue.pop_front();
    }
    const bool ok =
        writeFrame(m_fd, item.header) && (!item.payload || writeAll(m_fd, item.payload->data(), item.payload->size()));
    {
      std::lock_guard lock(m_mutex);
      m_queued -= item.header.size() + (item.payload ? item.payload->size() : 0);
    }
    if (!ok) {
      close();
      return;
    }
  }
}

bool PeerLink::receive(nlohmann::json& header, std::vector<unsigned char>& payload) {
  for (;;) {
    const FrameRead frame = readFrame(m_fd);
    if (frame.outcome == ReadOutcome::Interrupted) continue;
    if (frame.outcome != ReadOutcome::Frame) return false;
    auto parsed = common::parse_json_limited(frame.payload);
    if (!parsed || !parsed.value->is_object()) return false;
    header = std::move(*parsed.value);
    payload.clear();
    const auto it = header.find("payloadBytes");
    if (it == header.end()) return true;
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > kMaxPeerPayload) return false;
    payload.resize(it->get<std::size_t>());
    return readExactly(m_fd, payload.data(), payload.size());
  }
}

void PeerLink::finish() {
  std::lock_guard lock(m_mutex);
  m_finishing = true;
  m_wake.notify_all();
}

void PeerLink::close() {
  {
    std::lock_guard lock(m_mutex);
    if (m_closed.exchange(true)) return;
    m_queue.clear();
    m_queued = 0;
  }
  ::shutdown(m_fd, SHUT_RDWR);
  m_wake.notify_all();
}

bool peerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

}  // namespace tessaly::sim
