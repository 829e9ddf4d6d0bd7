#include "controller/LocalApiServer.h"

#include "controller/MainController.h"

#include "api/ApiBackend.h"
#include "api/WebSocketServer.h"
#include "core/LocalConfigCenter.h"
#include "infra/context/ApplicationContext.h"
#include "manager/settings/ServerManager.h"

namespace tessaly {

namespace {

// The controller's view of the API server: forwards to WebSocketApiServer.
class WebSocketApiServerAdapter final : public ApiServer {
public:
  WebSocketApiServerAdapter(MainController* controller, const ScreenReadingFactory& screen, QObject* parent)
      : ApiServer(parent), m_controller(controller) {
    auto readMode = [] { return core::LocalConfigCenter::instance()->getTrustConfirmMode(); };
    auto backend = std::make_unique<ControllerApiBackend<MainController, decltype(readMode)>>(controller, readMode);
    m_server =
        new WebSocketApiServer(std::move(backend), infra::ApplicationContext::instance()->logDir(), this, screen);
    connect(m_server, &WebSocketApiServer::listeningChanged, this, &ApiServer::listeningChanged);
    connect(m_server, &WebSocketApiServer::authenticatedClientCountChanged, this,
            &ApiServer::authenticatedClientCountChanged);
    connect(m_server, &WebSocketApiServer::confirmationRequested, this, &ApiServer::confirmationRequested);
    connect(m_server, &WebSocketApiServer::emergencyStopActivated, this, &ApiServer::emergencyStopActivated);
    connect(m_server, &WebSocketApiServer::emergencyStopDeactivated, this, &ApiServer::emergencyStopDeactivated);
  }
  // Always authenticated: the per-install token is in place before the first connection.
  bool start(quint16 port, const QHostAddress& address) override {
    m_server->setAuthTokens(m_controller->localApiToken(), QString());
    // A stop that held when the application last ended holds again before anyone is served.
    if (!m_stopRestored) m_server->keepEmergencyStopIn(infra::ApplicationContext::instance()->dataDir());
    m_stopRestored = true;
    return m_server->start(port, address);
  }
  void stop() override { m_server->stop(); }
  void stopAccepting() override { m_server->stopAccepting(); }
  bool isListening() const override { return m_server->isListening(); }
  quint16 serverPort() const override { return m_server->serverPort(); }
  void broadcastEvent(const QString& event, const QJsonObject& data) override { m_server->broadcastEvent(event, data); }
  int authenticatedClientCount() const override { return m_server->authenticatedClientCount(); }
  QList<quint16> authenticatedLoopbackPeerPorts() const override { return m_server->authenticatedLoopbackPeerPorts(); }
  QJsonObject handleEmergencyStop(const QJsonObject& params) override { return m_server->handleEmergencyStop(params); }
  QJsonObject handleDeactivateEmergency(const QJsonObject& params) override {
    return m_server->handleDeactivateEmergency(params);
  }
  void resolveConfirmation(const QString& id, bool approved, const QString& reason) override {
    m_server->resolveConfirmation(id, approved, reason);
  }

private:
  MainController* m_controller;
  WebSocketApiServer* m_server = nullptr;
  bool m_stopRestored = false;
};

}  // namespace

ApiServerFactory localApiServerFactory(ScreenReadingFactory screen) {
  return [screen = std::move(screen)](MainController* controller, QObject* parent) -> ApiServer* {
    return new WebSocketApiServerAdapter(controller, screen, parent);
  };
}

}  // namespace tessaly
