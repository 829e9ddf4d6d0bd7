#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tessaly {

// What the main controller needs of the local WebSocket API server (port 9600) and of the trust
// handler inside its request handler. WebSocketApiServer implements it; the controller's tests
// pass a fake, or none (every API-dependent property then reads as "no server").
class ApiServer : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;
  ~ApiServer() override = default;

  // Listens on address:port; true when listening (also when it already was).
  virtual bool start(quint16 port, const QHostAddress& address) = 0;
  // Closes every client socket and the listener.
  virtual void stop() = 0;
  // A termination signal arrived: no new connections and no further requests are taken, at once,
  // before the orderly shutdown answers the waiting requests and stops the server.
  virtual void stopAccepting() {}
  virtual bool isListening() const = 0;
  // The bound port; 0 when not listening.
  virtual quint16 serverPort() const = 0;
  // Sends {"event", "data"} to every (authenticated) client; never fails towards the caller.
  virtual void broadcastEvent(const QString& event, const QJsonObject& data) = 0;
  virtual int authenticatedClientCount() const = 0;
  // The peer ports of the authenticated clients that came over loopback, by which the controller
  // tells the tessaly-mcp it started from outside clients; none by default.
  virtual QList<quint16> authenticatedLoopbackPeerPorts() const { return {}; }

  // The trust handler's operations.
  virtual QJsonObject handleEmergencyStop(const QJsonObject& params) = 0;
  virtual QJsonObject handleDeactivateEmergency(const QJsonObject& params) = 0;
  virtual void resolveConfirmation(const QString& confirmationId, bool approved, const QString& reason) = 0;

Q_SIGNALS:
  void listeningChanged(bool listening);
  void authenticatedClientCountChanged(int count);
  // From the trust handler; may come from a worker thread.
  void confirmationRequested(QString confirmationId, QString deviceId, QString toolName, QString argumentsJson,
                             QString riskLevel, QStringList reasons, int timeoutSecs);
  void emergencyStopActivated(QString reason);
  void emergencyStopDeactivated();
};

}  // namespace tessaly
