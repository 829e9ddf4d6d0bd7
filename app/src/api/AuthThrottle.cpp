#include "api/AuthThrottle.h"

#include <algorithm>

namespace tessaly {

qint64 AuthThrottle::doubled(int times) const {
  qint64 delay = std::max(m_baseMs, 0);
  for (int i = 0; i < times && delay < m_maxMs; ++i) delay *= 2;
  return std::min<qint64>(delay, m_maxMs);
}

qint64 AuthThrottle::recordFailure(const QString& peer, qint64 nowMs) {
  auto it = m_peers.find(peer);
  if (it == m_peers.end()) {
    if (m_peers.size() >= kMaxPeers) {
      // Only records that went quiet give way; a peer under its lockout keeps it.
      for (auto p = m_peers.begin(); p != m_peers.end();)
        p = nowMs - p->lastMs > kForgetMs ? m_peers.erase(p) : std::next(p);
    }
    if (m_peers.size() < kMaxPeers) it = m_peers.insert(peer, Peer{});
  }
  int peerCount = 1;
  if (it != m_peers.end()) {
    if (nowMs - it->lastMs > kForgetMs) it->count = 0;
    peerCount = ++it->count;
    it->lastMs = nowMs;
  }
  while (!m_recent.empty() && m_recent.front() < nowMs - kGlobalWindowMs) m_recent.pop_front();
  m_recent.push_back(nowMs);
  if (m_recent.size() > size_t(kMaxRecent)) m_recent.pop_front();
  const int globalSteps = int(m_recent.size()) / kGlobalStep;
  return std::max(doubled(peerCount - 1), doubled(globalSteps));
}

}  // namespace tessaly
