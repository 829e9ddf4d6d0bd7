#pragma once
// How many screen reads of the local API handle a frame at once. A screenshot holds the frame's
// copy, its image, the encoded picture and its Base64 text together (30 to 60 MB for 1080p), a
// recognition the frame and its image; the API's worker pool runs hundreds of requests at once,
// so without a bound its memory grows with the requests instead of the cores. Each read takes a
// pass before it copies the frame and gives it back once its reply is built; the others wait
// their turn in the order they came, holding nothing but their request. A request's wait for
// its pass ends when the request is cancelled (its connection closed) or the server stops.
// Waits for a person or an event (confirmations, skill calls, the pauses of polling waits
// between their reads) never hold a pass.

#include <QString>

#include <memory>

namespace tessaly {

class FrameWorkGate {
  struct State;

public:
  // A pass, held for the lifetime of this object; or the reason none was given.
  class Pass {
  public:
    Pass(Pass&& other) noexcept = default;
    Pass& operator=(Pass&&) = delete;
    ~Pass();
    bool admitted() const { return bool(m_state); }
    const QString& error() const { return m_error; }

  private:
    friend class FrameWorkGate;
    Pass(std::shared_ptr<State> state, QString error) : m_state(std::move(state)), m_error(std::move(error)) {}
    std::shared_ptr<State> m_state;  // null: refused
    QString m_error;
  };

  explicit FrameWorkGate(int passes = defaultPasses());
  FrameWorkGate(const FrameWorkGate&) = delete;
  FrameWorkGate& operator=(const FrameWorkGate&) = delete;

  // Half the cores, at least 2 and at most 8: the work is CPU work, and more at once would only
  // hold more frames without finishing sooner.
  static int defaultPasses();

  // Waits for a pass (any thread). Refused with kCancelled when the current request is
  // cancelled, with kStopping while the gate is closed.
  Pass enter();
  // The server is stopping: every request that waits leaves without a pass, and those that come
  // until reopen() are refused (a pass may be held by a reply that the server's thread, now
  // waiting for its workers, would write only after them).
  void close();
  void reopen();

  int passes() const;
  int busy() const;      // passes held now
  int waiting() const;   // requests waiting for one
  int peakBusy() const;  // the most passes held at once so far

  static inline const QString kCancelled = QStringLiteral("Wait cancelled: the caller went away");
  static inline const QString kStopping = QStringLiteral("Wait cancelled: the API server is stopping");

private:
  std::shared_ptr<State> m_state;  // shared with the cancel wake-ups, which may run after a wait
};

}  // namespace tessaly
