#include "controller/LocalApiServer.h"

#include "controller/MainController.h"

#include "api/ApiBackend.h"
#include "api/WebSocketServer.h"
#include "core/LocalConfigCenter.h"
#include "infra/context/ApplicationContext.h"
#include "manager/settings/ServerManager.h"

namespace tessaly {

namespace {

// The local API as the controller's API server: the WebSocket server over the controller, which
// before it listens takes the controller's token and the emergency stop kept from the last run.
class LocalApiServer final : public WebSocketApiServer {
public:
  LocalApiServer(MainController* controller, const ScreenReadingFactory& screen, QObject* parent)
      : WebSocketApiServer(backendOver(controller), infra::ApplicationContext::instance()->logDir(), parent, screen),
        m_controller(controller) {}

  // Always authenticated: the per-install token is in place before the first connection.
  bool start(quint16 port, const QHostAddress& address) override {
    setAuthTokens(m_controller->localApiToken(), QString());
    // A stop that held when the application last ended holds again before anyone is served.
    if (!m_stopRestored) keepEmergencyStopIn(infra::ApplicationContext::instance()->dataDir());
    m_stopRestored = true;
    return WebSocketApiServer::start(port, address);
  }

private:
  static std::unique_ptr<ApiBackend> backendOver(MainController* controller) {
    auto readMode = [] { return core::LocalConfigCenter::instance()->getTrustConfirmMode(); };
    return std::make_unique<ControllerApiBackend<MainController, decltype(readMode)>>(controller, readMode);
  }

  MainController* m_controller;
  bool m_stopRestored = false;
};

}  // namespace

ApiServerFactory localApiServerFactory(ScreenReadingFactory screen) {
  return [screen = std::move(screen)](MainController* controller, QObject* parent) -> ApiServer* {
    return new LocalApiServer(controller, screen, parent);
  };
}

}  // namespace tessaly
