#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

namespace tessaly {

// The user's own STUN and TURN servers (setting `turnServersJson`) and the ICE configuration
// built from them for the engines. TURN credentials are never logged.
class TurnServerManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(QJsonArray servers READ servers NOTIFY serversChanged)

public:
  explicit TurnServerManager(QObject* parent = nullptr);

  QJsonArray servers() const { return m_servers; }
  Q_INVOKABLE QJsonObject getEffectiveIceConfig() const;
  Q_INVOKABLE bool addTurnServer(const QString& url, const QString& username, const QString& credential,
                                 int maxRateKbps = 0);
  Q_INVOKABLE bool addStunServer(const QString& url);
  Q_INVOKABLE void removeServer(int index);
  Q_INVOKABLE void clearServers();
  Q_INVOKABLE static bool validateServerUrl(const QString& url);
  void setServers(const QJsonArray& servers);
  void loadSettings();

Q_SIGNALS:
  void serversChanged();

private:
  QJsonArray m_servers;
};

}  // namespace tessaly
