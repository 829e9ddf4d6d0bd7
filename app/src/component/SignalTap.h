#pragma once

#include <QByteArray>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <vector>

namespace tessaly {

// Calls a function with a signal's arguments as variants, for a sender known only by the names
// of its signals: the client manager, or a stand-in for it declared in QML, whose arguments are
// untyped. JavaScript objects and arrays arrive as maps and lists, JSON objects and arrays as
// themselves. Direct connections only: the tap and its senders live on one thread.
class SignalTap : public QObject {
public:
  using Handler = std::function<void(const QVariantList& arguments)>;

  explicit SignalTap(QObject* parent = nullptr) : QObject(parent) {}
  ~SignalTap() override { clear(); }

  // Follows every signal of the sender with this name; false when it has none.
  bool listen(QObject* sender, const QByteArray& signalName, Handler handler);
  // Stops following every signal.
  void clear();

  int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

private:
  struct Slot {
    QPointer<QObject> sender;
    QMetaMethod signal;
    Handler handler;
  };
  std::vector<Slot> m_slots;
};

}  // namespace tessaly
