#include "qmlmodule/ClipboardBridge.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tessaly {

ClipboardBridge::ClipboardBridge(QObject* parent) : QObject(parent) {
  if (auto* clipboard = QGuiApplication::clipboard())
    connect(clipboard, &QClipboard::dataChanged, this, &ClipboardBridge::onChanged);
}

QString ClipboardBridge::text() const {
  auto* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

void ClipboardBridge::setRemoteText(const QString& text) {
  auto* clipboard = QGuiApplication::clipboard();
  if (!clipboard || clipboard->text(QClipboard::Clipboard) == text) return;
  m_fromRemote = text;
  m_hasRemote = true;
  clipboard->setText(text, QClipboard::Clipboard);
}

void ClipboardBridge::onChanged() {
  const QString now = text();
  if (m_hasRemote && now == m_fromRemote) {
    m_hasRemote = false;
    return;
  }
  m_hasRemote = false;
  if (!now.isEmpty()) Q_EMIT localTextChanged(now);
}

}  // namespace tessaly
