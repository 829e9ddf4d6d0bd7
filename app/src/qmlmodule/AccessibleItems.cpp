#include "qmlmodule/AccessibleItems.h"

#include <QAccessible>
#include <QQuickItem>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace tessaly {
namespace {

QString innerName(QAccessibleInterface* outer, int depth);
QString popupName(QQuickItem* frame);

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
    // The name the item was given. Qt's attached Accessible.name reads empty while the item is
    // a password field (it guards against a name taken from the typed text), so such a field
    // names itself by its `accessibleName` property: its label, never its text.
    const QVariant given = QQuickAccessibleAttached::property(object(), "name");
    if (given.isValid() && !given.toString().isEmpty()) return given.toString();
    if (isPassword()) return item()->property("accessibleName").toString();
    const QString name = QAccessibleQuickItem::text(t);
    if (!name.isEmpty() || role() != QAccessible::Dialog) return name;
    // A pop-up's frame takes the pop-up's name, else the name of the menu or dialog it holds.
    const QString popup = popupName(item());
    return !popup.isEmpty() ? popup : innerName(const_cast<AccessibleItem*>(this), 3);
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

// The `accessibleName` of the pop-up whose frame `frame` is (Qt's item that holds a Popup's
// background and content, which QML cannot name): the pop-up declared those parts, so it is
// their QObject parent.
QString popupName(QQuickItem* frame) {
  if (!frame->inherits("QQuickPopupItem")) return {};
  for (QQuickItem* part : frame->childItems()) {
    QObject* owner = part->parent();
    if (!owner || owner == frame) continue;
    const QString name = owner->property("accessibleName").toString();
    if (!name.isEmpty()) return name;
  }
  return {};
}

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
