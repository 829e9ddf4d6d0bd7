#pragma once

#include <QMutex>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tessaly {

// The cancellation of one API request that runs on the worker pool: set when the connection that
// sent it closes (or the server stops), so that its wait ends instead of holding a worker and a
// slot for as long as it asked. The server makes the request current on its worker thread for
// the time of the call; a handler that waits registers a wake-up and ends its wait once
// cancelled() holds.
class RequestCancel {
public:
  using Wake = std::function<void()>;

  bool cancelled() const { return m_cancelled.load(std::memory_order_acquire); }
  // Sets the flag, then runs every registered wake-up (outside the lock). Any thread.
  void cancel();

  // The request running on this thread (null outside a worker call).
  static RequestCancel* current();
  // True when the current request was cancelled.
  static bool currentCancelled();

  // Keeps `held` until the current request's reply has been written to its connection (or
  // dropped with it), for what a reply ties up until then; let go at once without a current
  // request. Any thread.
  static void holdUntilAnswered(std::shared_ptr<void> held);
  // The reply is written: what was held goes (the server's thread).
  void releaseHeld();

  // Makes a request current on this thread for its lifetime.
  class Scope {
  public:
    explicit Scope(RequestCancel* cancel);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    RequestCancel* m_previous;
  };

  // Runs `wake` when the current request is cancelled while this object lives; at once when it
  // already is. The wake-up may run just after this object is gone, so it holds what it touches
  // (a shared pointer to the waiter), never a reference into the waiting frame. Without a current request it does nothing and cancelled() stays false.
  class WakeOnCancel {
  public:
    explicit WakeOnCancel(Wake wake);
    ~WakeOnCancel();
    WakeOnCancel(const WakeOnCancel&) = delete;
    WakeOnCancel& operator=(const WakeOnCancel&) = delete;
    bool cancelled() const { return m_cancel && m_cancel->cancelled(); }

  private:
    RequestCancel* m_cancel;
    int m_id = -1;
  };

private:
  int add(Wake wake);
  void remove(int id);

  std::atomic<bool> m_cancelled{false};
  QMutex m_mutex;
  std::map<int, Wake> m_wakes;
  int m_nextId = 0;
  std::vector<std::shared_ptr<void>> m_held;
};

}  // namespace tessaly
