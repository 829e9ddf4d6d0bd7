#include "api/screen/FrameWorkGate.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>

#include "api/RequestCancel.h"

namespace tessaly {

struct FrameWorkGate::State {
  explicit State(int n) : passes(n) {}
  std::mutex mutex;
  std::condition_variable wake;
  const int passes;
  int busy = 0;
  int peak = 0;
  // The waiting requests by ticket, oldest first: the first one is admitted when a pass is free.
  std::list<quint64> queue;
  quint64 nextTicket = 0;
  bool closed = false;

  void admit() {
    ++busy;
    peak = std::max(peak, busy);
  }
};

FrameWorkGate::FrameWorkGate(int passes) : m_state(std::make_shared<State>(std::max(passes, 1))) {}

int FrameWorkGate::defaultPasses() { return std::clamp(QThread::idealThreadCount() / 2, 2, 8); }

FrameWorkGate::Pass FrameWorkGate::enter() {
  const std::shared_ptr<State> s = m_state;
  RequestCancel::WakeOnCancel onCancel([s] {
    std::lock_guard lock(s->mutex);
    s->wake.notify_all();
  });
  std::unique_lock lock(s->mutex);
  if (onCancel.cancelled()) return Pass({}, kCancelled);
  if (s->closed) return Pass({}, kStopping);
  if (s->queue.empty() && s->busy < s->passes) {
    s->admit();
    return Pass(s, {});
  }
  const quint64 ticket = s->nextTicket++;
  const auto mine = s->queue.insert(s->queue.end(), ticket);
  s->wake.wait(
      lock, [&] { return onCancel.cancelled() || s->closed || (s->busy < s->passes && s->queue.front() == ticket); });
  s->queue.erase(mine);
  // The next in line may be admitted now, or be first once this one has left.
  s->wake.notify_all();
  if (onCancel.cancelled()) return Pass({}, kCancelled);
  if (s->closed) return Pass({}, kStopping);
  s->admit();
  return Pass(s, {});
}

FrameWorkGate::Pass::~Pass() {
  if (!m_state) return;
  {
    std::lock_guard lock(m_state->mutex);
    --m_state->busy;
  }
  m_state->wake.notify_all();
}

void FrameWorkGate::close() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
  }
  m_state->wake.notify_all();
}

void FrameWorkGate::reopen() {
  std::lock_guard lock(m_state->mutex);
  m_state->closed = false;
}

int FrameWorkGate::passes() const { return m_state->passes; }

int FrameWorkGate::busy() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->busy;
}

int FrameWorkGate::waiting() const {
  std::lock_guard lock(m_state->mutex);
  return int(m_state->queue.size());
}

int FrameWorkGate::peakBusy() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->peak;
}

}  // namespace tessaly
