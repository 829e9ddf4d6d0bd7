#pragma once

// A stand-in for the main controller in the window tests: the same QML names, backed by the real
// cloud managers (pointed at the cloud stand-in) and by real client and host managers without an
// engine. The host's ID and code, the engine signals and the MCP results are set by the test.

#include <QGuiApplication>
#include <QClipboard>
#include <QObject>
#include <QStringList>

#include <QQmlComponent>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "controller/PendingAccessCodes.h"
#include "manager/cloud/AuthManager.h"
#include "manager/engine/ClientManager.h"
#include "manager/cloud/CloudDeviceManager.h"
#include "manager/engine/HostIdentity.h"
#include "manager/engine/HostManager.h"
#include "manager/cloud/PresetManager.h"
#include "manager/settings/RemoteDeviceManager.h"
#include "manager/settings/ServerManager.h"

namespace window_testing {

// The address of the cloud stand-in that every double points its managers at.
QString& cloudUrl();

class DoubleHost : public tessaly::HostIdentity {
public:
  QString id;
  QString deviceId() const override { return id; }
  QString deviceSecret() const override { return QStringLiteral("secret-") + id; }
};

// The MCP side as the window sees it: the transport is switched and the rest set by the test;
// writes and copies are recorded in the controller's calls.
class McpDouble : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool running MEMBER m_running NOTIFY runningChanged)
  Q_PROPERTY(int connectedClients MEMBER m_clients NOTIFY connectedClientsChanged)
  Q_PROPERTY(QString transportMode MEMBER m_mode NOTIFY transportModeChanged)
  Q_PROPERTY(QString httpUrl MEMBER m_httpUrl NOTIFY runningChanged)
  Q_PROPERTY(QString httpLanUrl MEMBER m_httpLanUrl NOTIFY runningChanged)
  // What writeConfig returns.
  Q_PROPERTY(int writeResult MEMBER m_writeResult)

public:
  explicit McpDouble(std::function<void(const QString&)> record) : m_record(std::move(record)) {}

  Q_INVOKABLE QString binaryPath() const { return QStringLiteral("/opt/palvane/tessaly-mcp"); }
  Q_INVOKABLE QString configPath(const QString& clientType) const;
  Q_INVOKABLE int writeConfig(const QString& clientType);
  Q_INVOKABLE void copyConfig(const QString& clientType);

  // Test hook: what the service would report.
  Q_INVOKABLE void setRunning(bool running, int clients);

Q_SIGNALS:
  void runningChanged();
  void connectedClientsChanged();
  void transportModeChanged();

private:
  std::function<void(const QString&)> m_record;
  bool m_running = false;
  int m_clients = 0;
  QString m_mode = QStringLiteral("stdio");
  QString m_httpUrl = QStringLiteral("http://127.0.0.1:18080/mcp");
  QString m_httpLanUrl = QStringLiteral("http://192.168.1.20:18080/mcp");
  int m_writeResult = 0;
};

class ControllerDouble : public QObject {
  Q_OBJECT
  Q_PROPERTY(tessaly::ServerManager* serverManager READ serverManager CONSTANT)
  Q_PROPERTY(tessaly::HostManager* hostManager READ hostManager CONSTANT)
  Q_PROPERTY(tessaly::ClientManager* clientManager READ clientManager CONSTANT)
  Q_PROPERTY(tessaly::RemoteDeviceManager* remoteDeviceManager READ remoteDeviceManager CONSTANT)
  Q_PROPERTY(tessaly::PresetManager* presetManager READ presetManager CONSTANT)
  Q_PROPERTY(tessaly::AuthManager* authManager READ authManager CONSTANT)
  Q_PROPERTY(tessaly::CloudDeviceManager* cloudDeviceManager READ cloudDeviceManager CONSTANT)
  Q_PROPERTY(window_testing::McpDouble* mcp READ mcp CONSTANT)
  Q_PROPERTY(QString deviceId READ deviceId NOTIFY deviceIdChanged)
  Q_PROPERTY(QString accessCode READ accessCode NOTIFY accessCodeChanged)
  Q_PROPERTY(QString nextAccessCodeRefreshTime MEMBER m_nextRefresh NOTIFY nextAccessCodeRefreshTimeChanged)
  Q_PROPERTY(int hostServerStatus MEMBER m_hostServerStatus NOTIFY hostServerStatusChanged)
  Q_PROPERTY(int clientServerStatus MEMBER m_clientServerStatus NOTIFY clientServerStatusChanged)
  Q_PROPERTY(QString signalingStatusText MEMBER m_signalingStatusText NOTIFY signalingStateChanged)
  // What the window did to the controller, for the tests.
  Q_PROPERTY(int initializeCount MEMBER m_initializeCount CONSTANT)
  Q_PROPERTY(QStringList calls MEMBER m_calls NOTIFY callsChanged)

public:
  explicit ControllerDouble(QObject* parent = nullptr);
  ~ControllerDouble() override;

  tessaly::ServerManager* serverManager() const { return m_server.get(); }
  tessaly::HostManager* hostManager() const { return m_hostManager.get(); }
  tessaly::ClientManager* clientManager() const { return m_clientManager.get(); }
  tessaly::RemoteDeviceManager* remoteDeviceManager() const { return m_remoteDevices.get(); }
  tessaly::PresetManager* presetManager() const { return m_preset.get(); }
  tessaly::AuthManager* authManager() const { return m_auth.get(); }
  tessaly::CloudDeviceManager* cloudDeviceManager() const { return m_cloudDevices.get(); }
  McpDouble* mcp() const { return m_mcp.get(); }
  QString deviceId() const { return m_host.id; }
  QString accessCode() const { return m_accessCode; }

  Q_INVOKABLE void initialize();
  Q_INVOKABLE void shutdown();
  Q_INVOKABLE QString connectToRemoteHost(const QString& deviceId, const QString& accessCode,
                                          const QString& serverUrl = QString());
  Q_INVOKABLE QString connectAndSaveDevice(const QString& deviceId, const QString& accessCode);
  Q_INVOKABLE void disconnectFromRemoteHost(const QString& deviceId);
  Q_INVOKABLE void refreshAccessCode();
  Q_INVOKABLE void copyToClipboard(const QString& text);
  Q_INVOKABLE void copyDeviceInfo();
  Q_INVOKABLE void showRemoteWindowForDevice(const QString& deviceId) { Q_EMIT requestShowRemoteWindow(deviceId); }

  // Test hooks: what the host engine and the managers would report.
  Q_INVOKABLE void setHost(const QString& deviceId, const QString& accessCode);
  Q_INVOKABLE void setNextRefresh(const QString& text);
  Q_INVOKABLE void emitClientError(const QString& deviceId, const QString& code, const QString& message);
  Q_INVOKABLE void emitUpgrade(const QString& minVersion) { Q_EMIT forceUpgradeRequired(minVersion); }
  Q_INVOKABLE void emitPresetFailure(const QString& error) { Q_EMIT presetLoadFailed(error); }
  Q_INVOKABLE void emitInitFailure(const QString& error) { Q_EMIT initializationFailed(error); }
  Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
  Q_INVOKABLE void clearCalls();

Q_SIGNALS:
  void deviceIdChanged();
  void accessCodeChanged();
  void nextAccessCodeRefreshTimeChanged();
  void hostServerStatusChanged();
  void clientServerStatusChanged();
  void signalingStateChanged();
  void callsChanged();
  void initializationFailed(QString error);
  void presetLoadFailed(QString error);
  void forceUpgradeRequired(QString minVersion);
  void requestShowRemoteWindow(QString deviceId);

private:
  void record(const QString& call);

  DoubleHost m_host;
  std::unique_ptr<tessaly::ServerManager> m_server;
  std::unique_ptr<tessaly::HostManager> m_hostManager;
  std::unique_ptr<tessaly::ClientManager> m_clientManager;
  std::unique_ptr<tessaly::RemoteDeviceManager> m_remoteDevices;
  std::unique_ptr<tessaly::PresetManager> m_preset;
  std::unique_ptr<tessaly::AuthManager> m_auth;
  std::unique_ptr<tessaly::CloudDeviceManager> m_cloudDevices;
  std::unique_ptr<tessaly::PendingAccessCodes> m_pendingCodes;
  std::unique_ptr<McpDouble> m_mcp;
  QString m_accessCode;
  QString m_nextRefresh = QStringLiteral("Never");
  int m_hostServerStatus = 0;
  int m_clientServerStatus = 0;
  QString m_signalingStatusText = QStringLiteral("Disconnected");
  int m_initializeCount = 0;
  QStringList m_calls;
};

// The tray as the window sees it; it only counts.
class TrayDouble : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool available MEMBER m_available CONSTANT)
  Q_PROPERTY(int minimizeCount MEMBER m_minimizeCount NOTIFY countsChanged)
  Q_PROPERTY(int quitCount MEMBER m_quitCount NOTIFY countsChanged)

public:
  Q_INVOKABLE void minimizeToTray() {
    ++m_minimizeCount;
    Q_EMIT countsChanged();
  }
  Q_INVOKABLE void quit() {
    ++m_quitCount;
    Q_EMIT countsChanged();
  }
  Q_INVOKABLE void requestShow() { Q_EMIT showWindowRequested(); }

Q_SIGNALS:
  void showWindowRequested();
  void countsChanged();

private:
  bool m_available = true;
  int m_minimizeCount = 0;
  int m_quitCount = 0;
};

// Counts the controllers' lifecycle calls across windows (QML singleton ControllerLog).
class ControllerLog : public QObject {
  Q_OBJECT
  Q_PROPERTY(int initializations MEMBER initializations NOTIFY changed)
  Q_PROPERTY(int shutdowns MEMBER shutdowns NOTIFY changed)

public:
  static ControllerLog* instance();
  // Windows that still exist, shown or hidden (QML's destroy() is done on the next event turn).
  Q_INVOKABLE int liveWindowCount() const;
  // The process's resident memory in MiB, read from /proc/self/statm.
  Q_INVOKABLE double residentMegabytes() const;
  // False under the address sanitizer, which keeps freed memory in quarantine: resident memory
  // then grows with every free and says nothing about what is still held.
  Q_INVOKABLE bool residentMemoryMeansHeld() const;
  int initializations = 0;
  int shutdowns = 0;

Q_SIGNALS:
  void changed();
};

// Makes the root window as the application's start does: a controller of its own (made by the
// factory) is handed to it as its required property mainController, and goes with the window
// (QML singleton TestWindows of module TessalyWindowTest).
class WindowMaker : public QObject {
  Q_OBJECT

public:
  using ControllerFactory = std::function<QObject*()>;
  explicit WindowMaker(ControllerFactory makeController) : m_makeController(std::move(makeController)) {}

  // The window from `component` with `properties` and its controller; null (and no controller
  // left) when it cannot be made.
  Q_INVOKABLE QObject* create(QQmlComponent* component, const QVariantMap& properties = {});

private:
  ControllerFactory m_makeController;
};

// Registers `maker` (kept by the caller) as TestWindows.
void registerWindowMaker(WindowMaker* maker);

// Puts the stand-ins for MainController and SystemTrayManager over the module's own types (and
// registers the managers the controller hands out) in module Tessaly 1.0; call before any
// engine imports the module.
void registerDoubles();

}  // namespace window_testing
