#include "api/RequestCancel.h"

#include <vector>

namespace tessaly {

namespace {
thread_local RequestCancel* t_current = nullptr;
}

void RequestCancel::cancel() {
  std::vector<Wake> wakes;
  {
    QMutexLocker lock(&m_mutex);
    if (m_cancelled.exchange(true, std::memory_order_acq_rel)) return;
    for (auto& [id, wake] : m_wakes) wakes.push_back(wake);
  }
  for (const Wake& wake : wakes) wake();
}

RequestCancel* RequestCancel::current() { return t_current; }

void RequestCancel::holdUntilAnswered(std::shared_ptr<void> held) {
  if (!t_current) return;
  QMutexLocker lock(&t_current->m_mutex);
  t_current->m_held.push_back(std::move(held));
}

void RequestCancel::releaseHeld() {
  std::vector<std::shared_ptr<void>> held;
  {
    QMutexLocker lock(&m_mutex);
    held.swap(m_held);
  }
}

bool RequestCancel::currentCancelled() { return t_current && t_current->cancelled(); }

int RequestCancel::add(Wake wake) {
  {
    QMutexLocker lock(&m_mutex);
    if (!m_cancelled.load(std::memory_order_acquire)) {
      const int id = m_nextId++;
      m_wakes.emplace(id, std::move(wake));
      return id;
    }
  }
  wake();
  return -1;
}

void RequestCancel::remove(int id) {
  if (id < 0) return;
  QMutexLocker lock(&m_mutex);
  m_wakes.erase(id);
}

RequestCancel::Scope::Scope(RequestCancel* cancel) : m_previous(t_current) { t_current = cancel; }

RequestCancel::Scope::~Scope() { t_current = m_previous; }

RequestCancel::WakeOnCancel::WakeOnCancel(Wake wake) : m_cancel(t_current) {
  if (m_cancel) m_id = m_cancel->add(std::move(wake));
}

RequestCancel::WakeOnCancel::~WakeOnCancel() {
  if (m_cancel) m_cancel->remove(m_id);
}

}  // namespace tessaly
