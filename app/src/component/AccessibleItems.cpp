#include "component/AccessibleItems.h"

#include <QAccessible>
#include <QQuickItem>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace tessaly {
namespace {

class AccessibleItem : public QAccessibleQuickItem {
public:
  explicit AccessibleItem(QQuickItem* item) : QAccessibleQuickItem(item) {}

  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleQuickItem::state();
    if (!item()->isEnabled()) st.disabled = true;
    if (isPassword()) st.passwordEdit = true;
    return st;
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value && isPassword()) return {};
    return QAccessibleQuickItem::text(t);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface && isPassword()) return nullptr;
    return QAccessibleQuickItem::interface_cast(type);
  }

private:
  // A text input that hides what is typed (the password and no-echo modes, and the one that
  // shows each character for a moment).
  bool isPassword() const {
    const QVariant mode = item()->property("echoMode");
    return mode.isValid() && mode.toInt() != 0;
  }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
  Q_UNUSED(className);
  if (!object || !object->isQuickItemType()) return nullptr;
  auto* item = static_cast<QQuickItem*>(object);
  if (!QQuickItemPrivate::get(item)->isAccessible) return nullptr;
  return new AccessibleItem(item);
}

}  // namespace

void installAccessibleItems() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(&factory);
}

}  // namespace tessaly
