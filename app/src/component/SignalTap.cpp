#include "component/SignalTap.h"

#include <QJSValue>

namespace tessaly {

namespace {

// The slot numbers of a tap come after the methods of QObject itself.
int firstSlot() { return QObject::staticMetaObject.methodCount(); }

QVariant argumentOf(const QMetaMethod& signal, int i, void* value) {
  const QMetaType type = signal.parameterMetaType(i);
  QVariant v = type == QMetaType::fromType<QVariant>() ? *static_cast<const QVariant*>(value) : QVariant(type, value);
  if (v.metaType() == QMetaType::fromType<QJSValue>()) v = v.value<QJSValue>().toVariant();
  return v;
}

}  // namespace

bool SignalTap::listen(QObject* sender, const QByteArray& signalName, Handler handler) {
  if (!sender) return false;
  const QMetaObject* meta = sender->metaObject();
  bool found = false;
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.methodType() != QMetaMethod::Signal || method.name() != signalName) continue;
    const int slot = firstSlot() + int(m_slots.size());
    if (!QMetaObject::connect(sender, method.methodIndex(), this, slot, Qt::DirectConnection)) continue;
    m_slots.push_back({sender, method, handler});
    found = true;
  }
  return found;
}

void SignalTap::clear() {
  for (std::size_t i = 0; i < m_slots.size(); ++i)
    if (m_slots[i].sender)
      QMetaObject::disconnect(m_slots[i].sender, m_slots[i].signal.methodIndex(), this, firstSlot() + int(i));
  m_slots.clear();
}

int SignalTap::qt_metacall(QMetaObject::Call call, int id, void** arguments) {
  id = QObject::qt_metacall(call, id, arguments);
  if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
  if (std::size_t(id) < m_slots.size()) {
    const Slot& slot = m_slots[std::size_t(id)];
    QVariantList values;
    for (int i = 0; i < slot.signal.parameterCount(); ++i) values.append(argumentOf(slot.signal, i, arguments[i + 1]));
    // A copy: the handler may clear the tap.
    const Handler handler = slot.handler;
    handler(values);
  }
  return -1;
}

}  // namespace tessaly
