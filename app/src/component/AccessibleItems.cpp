#include "component/AccessibleItems.h"

#include <QAccessible>
#include <QQuickItem>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace tessaly {
namespace {

QString innerName(QAccessibleInterface* outer, int depth);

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
    if (t != QAccessible::Name) return QAccessibleQuickItem::text(t);
    // The name the item was given, which Qt does not hand out for a password field.
    const QVariant given = QQuickAccessibleAttached::property(object(), "name");
    if (given.isValid() && !given.toString().isEmpty()) return given.toString();
    const QString name = QAccessibleQuickItem::text(t);
    if (!name.isEmpty() || role() != QAccessible::Dialog) return name;
    // A pop-up's frame takes the name of the menu or dialog it holds.
    return innerName(const_cast<AccessibleItem*>(this), 3);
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

// The name of the first named menu or dialog below `outer`, at most `depth` levels down.
QString innerName(QAccessibleInterface* outer, int depth) {
  for (int i = 0; depth > 0 && i < outer->childCount(); ++i) {
    QAccessibleInterface* inner = outer->child(i);
    if (!inner) continue;
    const QAccessible::Role r = inner->role();
    if (r == QAccessible::PopupMenu || r == QAccessible::Dialog) {
      const QString name = inner->text(QAccessible::Name);
      if (!name.isEmpty()) return name;
    }
    const QString below = innerName(inner, depth - 1);
    if (!below.isEmpty()) return below;
  }
  return {};
}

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
