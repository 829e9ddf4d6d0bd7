#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

// The system clipboard's text for the remote session window, which shares it with the selected
// session in both directions. A text put here from a remote side is not reported back as a local
// change, so a copy on the remote machine does not travel back to it.
class ClipboardBridge : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text NOTIFY localTextChanged)

public:
  explicit ClipboardBridge(QObject* parent = nullptr);

  QString text() const;
  // Puts a text received from a remote side on the clipboard (no localTextChanged for it).
  Q_INVOKABLE void setRemoteText(const QString& text);

Q_SIGNALS:
  // The user copied a text on this machine.
  void localTextChanged(QString text);

private:
  void onChanged();
  QString m_fromRemote;
  bool m_hasRemote = false;
};

}  // namespace tessaly
