#pragma once
// What the application's Qt benchmarks share: a call run on an object's thread, the resident
// size, a wait that turns the event loop, the longest stall of the GUI thread, and engine bytes
// fed in pipe-sized reads, one an event-loop turn.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <algorithm>

namespace tessaly::bench {

// Runs f on the object's thread and waits for it.
template <typename F>
void onThread(QObject* o, F f) {
  QMetaObject::invokeMethod(o, f, Qt::BlockingQueuedConnection);
}

// The resident size of this process now (VmRSS), in KiB; -1 where it cannot be read.
inline long residentKib() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// Turns the event loop until f() holds; false once timeoutMs have passed without it.
template <typename F>
bool waitFor(F f, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!f()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The longest gap between ticks of a 1 ms timer while it lives; a block before the first tick
// counts too.
class StallMeter {
public:
  StallMeter() {
    m_timer.setInterval(1);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.nsecsElapsed();
      m_longest = std::max(m_longest, now - m_last);
      m_last = now;
    });
    m_clock.start();
    m_timer.start();
  }
  double longestMs() const { return double(m_longest) / 1e6; }

private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0;
  qint64 m_longest = 0;
};

// Hands `bytes` to `channel.receiveBytes` 64 KiB an event-loop turn, as the engine's pipe
// delivers them, from start() until active() is false.
template <typename Channel>
class TurnFeeder {
public:
  TurnFeeder(Channel& channel, QByteArray bytes) : m_bytes(std::move(bytes)) {
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, [this, &channel] {
      const qsizetype n = std::min<qsizetype>(64 * 1024, m_bytes.size() - m_at);
      channel.receiveBytes(m_bytes.mid(m_at, n));
      m_at += n;
      if (m_at >= m_bytes.size()) m_timer.stop();
    });
  }
  void start() { m_timer.start(); }
  bool active() const { return m_timer.isActive(); }
  qsizetype fed() const { return m_at; }

private:
  QByteArray m_bytes;
  qsizetype m_at = 0;
  QTimer m_timer;
};

// A 900x700 window of the application's QML module holding `content` (one item with the id
// `id`, reached as the window's property of that name), from `engine`; null, with QML's errors
// printed, when it cannot be made.
inline std::unique_ptr<QQuickWindow> qmlWindow(QQmlEngine& engine, const QByteArray& id, const QByteArray& content) {
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nimport Tessaly\nWindow {\n    width: 900; height: 700; visible: true\n"
      "    property alias " +
          id + ": " + id + "\n    " + content + "\n}\n",
      QUrl(QStringLiteral("qrc:/bench/Window.qml")));
  std::unique_ptr<QObject> object(component.create());
  if (!qobject_cast<QQuickWindow*>(object.get())) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return nullptr;
  }
  return std::unique_ptr<QQuickWindow>(static_cast<QQuickWindow*>(object.release()));
}

}  // namespace tessaly::bench
