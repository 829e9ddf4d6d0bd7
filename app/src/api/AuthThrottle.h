#pragma once

#include <QHash>
#include <QString>

#include <deque>

namespace tessaly {

// How long the answer to a wrong token waits. The wait doubles with each failure of the same peer
// address and also with every kGlobalStep failures of all peers within the last minute, so that
// guessing stays slow over many connections and over many loopback addresses alike; it never
// exceeds the cap. It holds back only the wrong answer: a right token is never delayed.
// GUI thread only.
class AuthThrottle {
public:
  static constexpr int kMaxPeers = 4096;            // peer records kept; beyond, only the global wait grows
  static constexpr qint64 kForgetMs = 15 * 60000;   // a peer's count starts again after this quiet time
  static constexpr qint64 kGlobalWindowMs = 60000;  // failures of all peers counted over this time
  static constexpr int kGlobalStep = 8;
  static constexpr int kMaxRecent = 4096;

  AuthThrottle(int baseMs, int maxMs) : m_baseMs(baseMs), m_maxMs(maxMs) {}
  void setBaseMs(int ms) { m_baseMs = ms; }

  // Counts a failure of `peer` at `nowMs` and returns the wait for its answer.
  qint64 recordFailure(const QString& peer, qint64 nowMs);
  int peerFailures(const QString& peer) const { return m_peers.value(peer).count; }
  int trackedPeers() const { return int(m_peers.size()); }

private:
  struct Peer {
    int count = 0;
    qint64 lastMs = 0;
  };
  qint64 doubled(int times) const;

  int m_baseMs;
  int m_maxMs;
  QHash<QString, Peer> m_peers;
  std::deque<qint64> m_recent;  // times of the failures within the global window
};

}  // namespace tessaly
