#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

namespace tessaly {

// API events in the order they happened, sent from the event loop's next turns rather than from
// the call that raised them. An engine that announces thousands of connects in one read then
// pays one append per event, and the sending runs in slices of at most kSliceMs a turn, so that
// neither holds the GUI thread (nor an API client's call) for the burst's whole cost. Every event
// is still sent, one message each, in the order it came: an event sent at once waits for those
// queued before it. GUI thread only.
class ApiEventQueue : public QObject {
public:
  static constexpr int kSliceMs = 8;
  using Sink = std::function<void(const QString& event, const QJsonObject& data)>;

  explicit ApiEventQueue(Sink sink, QObject* parent = nullptr);
  ~ApiEventQueue() override;
  ApiEventQueue(const ApiEventQueue&) = delete;
  ApiEventQueue& operator=(const ApiEventQueue&) = delete;

  // Sent from a later turn of the event loop.
  void post(QString event, QJsonObject data);
  // Sent now, or after the events queued before it when there are any.
  void send(const QString& event, const QJsonObject& data);
  // Sends everything queued now (before the server stops).
  void drain();
  qsizetype pending() const { return qsizetype(m_events.size()); }

private:
  struct Event {
    QString name;
    QJsonObject data;
  };
  void schedule();
  void sendSlice();

  Sink m_sink;
  std::deque<Event> m_events;
  bool m_scheduled = false;
};

}  // namespace tessaly
