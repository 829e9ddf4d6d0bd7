#include "controller/ControllerDeps.h"

#include <QPointer>

#include "manager/cloud/AuthManager.h"
#include "manager/engine/ClientManager.h"
#include "manager/cloud/CloudDeviceManager.h"
#include "manager/engine/HostIdentity.h"
#include "manager/engine/HostManager.h"
#include "manager/settings/LanguageManage.h"
#include "manager/cloud/PresetManager.h"
#include "manager/engine/ProcessManager.h"
#include "manager/settings/RemoteDeviceManager.h"
#include "manager/settings/ServerManager.h"
#include "manager/engine/SkillHostManager.h"
#include "manager/settings/TurnServerManager.h"

namespace tessaly {
namespace {

// The cloud layer's view of this machine's host engine.
class HostManagerIdentity final : public HostIdentity {
public:
  explicit HostManagerIdentity(HostManager* host) : m_host(host) {}
  QString deviceId() const override { return m_host ? m_host->deviceId() : QString(); }
  QString deviceSecret() const override { return m_host ? m_host->deviceSecret() : QString(); }

private:
  QPointer<HostManager> m_host;
};

}  // namespace

ControllerSettings ControllerSettings::fromEnvironment() {
  ControllerSettings settings;
  bool portOk = false;
  const uint port = qEnvironmentVariable("TESSALY_API_PORT").toUInt(&portOk);
  if (portOk && port <= 65535) settings.apiPort = quint16(port);
  bool mcpPortOk = false;
  const uint mcpPort = qEnvironmentVariable("TESSALY_MCP_HTTP_PORT").toUInt(&mcpPortOk);
  if (mcpPortOk && mcpPort >= 1 && mcpPort <= 65535) settings.mcpHttpPort = int(mcpPort);
  settings.mcpHttpToken = qEnvironmentVariable("TESSALY_HTTP_TOKEN");
  qunsetenv("TESSALY_HTTP_TOKEN");
  settings.mcpTransport = qEnvironmentVariable("TESSALY_MCP_TRANSPORT");
  settings.mcpHttpLan = qEnvironmentVariable("TESSALY_MCP_HTTP_LAN") == QLatin1String("1");
  return settings;
}

ControllerManagers::ControllerManagers() = default;
ControllerManagers::ControllerManagers(ControllerManagers&&) noexcept = default;
ControllerManagers& ControllerManagers::operator=(ControllerManagers&&) noexcept = default;
ControllerManagers::~ControllerManagers() = default;

ControllerManagers ControllerManagers::standard() {
  ControllerManagers m;
  m.process = std::make_unique<ProcessManager>();
  m.server = std::make_unique<ServerManager>();
  m.turnServer = std::make_unique<TurnServerManager>();
  m.host = std::make_unique<HostManager>();
  m.client = std::make_unique<ClientManager>();
  m.remoteDevices = std::make_unique<RemoteDeviceManager>();
  m.presets = std::make_unique<PresetManager>(m.server.get());
  m.presets->setLanguageProvider([] { return LanguageManage::instance()->getCurrentRealLanguage(); });
  QObject::connect(LanguageManage::instance(), &LanguageManage::languageApplied, m.presets.get(),
                   &PresetManager::applyLanguage);
  m.hostIdentity = std::make_unique<HostManagerIdentity>(m.host.get());
  m.auth = std::make_unique<AuthManager>(m.server.get());
  m.auth->setHostManager(m.hostIdentity.get());
  m.cloudDevices = std::make_unique<CloudDeviceManager>(m.server.get(), m.auth.get(), m.hostIdentity.get());
  m.skillHost = std::make_unique<SkillHostManager>();
  m.skillHost->setHostManager(m.host.get());
  return m;
}

ControllerDeps ControllerDeps::standard(ApiServerFactory apiServer) {
  return ControllerDeps{ControllerManagers::standard(), ControllerSettings::fromEnvironment(), std::move(apiServer)};
}

}  // namespace tessaly
