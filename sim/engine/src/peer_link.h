#pragma once
// One session between a client stand-in and a host stand-in over a Unix-domain socket. Each
// message is a frame of compact JSON (frame_io.h); a message whose JSON holds "payloadBytes"
// is followed by that many raw bytes (video frames, file chunks). Sending queues the message
// for a writer thread, so a peer that stops reading never blocks the caller; receiving is done
// by the owner's reader thread.
//
// The stand-ins' own session messages (not the application's vocabularies):
//   client -> host  auth {accessCode, signalToken, clientDeviceId, username, deviceName} (first, within 10 s);
//                   mouseEvent, keyboardEvent, clipboardSync, skillBridgeSend, sendAction, setFramerate
//                   (as the application sent them); fileUpload {transferId, filename, totalBytes},
//                   fileChunk {transferId} + bytes, fileEnd, fileCancel; downloadRequest {transferId}
//   host -> client  authResult {success, errorCode, error, deviceName, width, height};
//                   video {width, height, seq} + I420 bytes; clipboard {text}; skillBridgeResponse {data};
//                   uploadResult {transferId, success, error}; downloadStart {transferId, filename,
//                   totalBytes}, downloadChunk + bytes, downloadEnd, downloadError {error}; kicked

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaly::sim {

inline constexpr std::size_t kMaxPeerPayload = 64u * 1024u * 1024u;
// A peer that lets this much pile up unread has stopped reading: the session ends.
inline constexpr std::size_t kMaxPeerQueue = 256u * 1024u * 1024u;

class PeerLink {
public:
  using Bytes = std::shared_ptr<const std::vector<unsigned char>>;

  explicit PeerLink(int fd);  // takes the socket
  ~PeerLink();
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;

  // Queues one message (and its payload); false once the link is closed.
  bool send(nlohmann::json header, Bytes payload = nullptr);
  // Bytes queued and not yet written, for senders that pace themselves.
  std::size_t queuedBytes() const;
  // Reads the next message; false at the end of the session or on a malformed message.
  // payload is reused between calls.
  bool receive(nlohmann::json& header, std::vector<unsigned char>& payload);
  // Limits how long receive() waits for the next byte (0: for ever).
  void setReceiveTimeout(int ms);
  // Ends the session both ways at once (queued messages are dropped); readers and the writer wake up.
  void close();
  // Ends the session once the queued messages are written (or the link is destroyed).
  void finish();
  bool closed() const { return m_closed; }

  static Bytes bytes(std::string_view text) {
    return std::make_shared<const std::vector<unsigned char>>(text.begin(), text.end());
  }

private:
  struct Item {
    std::string header;
    Bytes payload;
  };
  void writerLoop();

  int m_fd;
  std::atomic<bool> m_closed{false};
  bool m_finishing = false;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Item> m_queue;
  std::size_t m_queued = 0;
  std::thread m_writer;
};

// The peer's user must be ours; false for another user's process.
bool peerIsSameUser(int fd);

}  // namespace tessaly::sim
