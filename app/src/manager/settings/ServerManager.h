#pragma once

#include <QObject>
#include <QString>

#include "core/LocalConfigCenter.h"

// The address that older installations stored, fixed at build time (the default server URL is
// the settings table's).
#ifndef TESSALY_LEGACY_SIGNALING_ADDRESS
#define TESSALY_LEGACY_SIGNALING_ADDRESS "198.51.100.24"
#endif

namespace tessaly {

// The signaling server URL, kept in the setting `signalingServerUrl`.
class ServerManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString serverUrl READ serverUrl WRITE setServerUrl NOTIFY serverUrlChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
  static QString defaultServerUrl() { return core::signalingUrl(); }
  static QString legacyServerAddress() { return QStringLiteral(TESSALY_LEGACY_SIGNALING_ADDRESS); }

  explicit ServerManager(QObject* parent = nullptr);

  QString serverUrl() const { return m_serverUrl; }
  QString status() const { return m_status; }
  void setServerUrl(const QString& url);
  void loadSettings();
  void saveSettings();

Q_SIGNALS:
  void serverUrlChanged();
  void statusChanged();

private:
  QString m_serverUrl;
  QString m_status;
};

}  // namespace tessaly
