/*
 * Backs the main window in tests with a controller whose managers are real, while the host's
 * state, the tray and the MCP results are set or counted for the test. cloudUrl() must be assigned
 * before a controller is made, since the constructor reads it once. WindowMaker then makes each
 * window together with its controller. Calls from the window land in that controller's own list,
 * while initialize and shutdown are counted in a process-wide log that outlives the windows.
 */
#include "ControllerDouble.h"

#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqml.h>
#include <private/qqmlmetatype_p.h>

#include <unistd.h>

// The module's own registration, generated with it.
void qml_register_types_Tessaly();

namespace window_testing {

QString& cloudUrl() {
  static QString url;
  return url;
}

int ControllerLog::liveWindowCount() const { return static_cast<int>(QGuiApplication::allWindows().size()); }

// The second field of statm is the resident page count: 25600 pages of 4096 bytes give 100 MiB. An
// unopened or too short file gives -1, which a test must not take for a size.
double ControllerLog::residentMegabytes() const {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  if (fields.size() < 2) return -1;
  return fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// GCC announces the sanitizer with a macro, Clang through __has_feature. That check sits in its
// own nested #if because a preprocessor without __has_feature could not parse it on the same line
// as defined().
bool ControllerLog::residentMemoryMeansHeld() const {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

ControllerLog* ControllerLog::instance() {
  static ControllerLog log;
  return &log;
}

ControllerDouble::ControllerDouble(QObject* parent)
    : QObject(parent),
      m_server(std::make_unique<tessaly::ServerManager>()),
      m_hostManager(std::make_unique<tessaly::HostManager>()),
      m_clientManager(std::make_unique<tessaly::ClientManager>()),
      m_remoteDevices(std::make_unique<tessaly::RemoteDeviceManager>()) {
  m_server->setServerUrl(cloudUrl());
  m_preset = std::make_unique<tessaly::PresetManager>(m_server.get());
  m_auth = std::make_unique<tessaly::AuthManager>(m_server.get());
  m_auth->setHostManager(&m_host);
  m_cloudDevices = std::make_unique<tessaly::CloudDeviceManager>(m_server.get(), m_auth.get(), &m_host);
  // The controller's own bookkeeping of the codes typed for connections under way.
  m_pendingCodes = std::make_unique<tessaly::PendingAccessCodes>(m_clientManager.get(), m_remoteDevices.get());
  m_mcp = std::make_unique<McpDouble>([this](const QString& call) { record(call); });
  // The managers are handed to QML; C++ keeps them.
  for (QObject* o : std::initializer_list<QObject*>{m_server.get(), m_hostManager.get(), m_clientManager.get(),
                                                    m_remoteDevices.get(), m_preset.get(), m_auth.get(),
                                                    m_cloudDevices.get(), m_mcp.get()})
    QJSEngine::setObjectOwnership(o, QJSEngine::CppOwnership);
}

// Members are destroyed in reverse order of declaration, so the managers holding pointers to
// m_server, m_auth or m_host go before what they point to. Keep that order in the header.
ControllerDouble::~ControllerDouble() = default;

void ControllerDouble::record(const QString& call) {
  m_calls.append(call);
  Q_EMIT callsChanged();
}

void ControllerDouble::clearCalls() {
  m_calls.clear();
  Q_EMIT callsChanged();
}

void ControllerDouble::initialize() {
  ++m_initializeCount;
  ++ControllerLog::instance()->initializations;
  Q_EMIT ControllerLog::instance()->changed();
  m_remoteDevices->init();
  m_auth->fetchFeatures();
}

void ControllerDouble::shutdown() {
  ++ControllerLog::instance()->shutdowns;
  Q_EMIT ControllerLog::instance()->changed();
}

// Recorded before the check, so a refused attempt shows up too: an empty ID with code 42 leaves
// "connect::42", emits the error and still returns the ID. The server URL is ignored.
QString ControllerDouble::connectToRemoteHost(const QString& deviceId, const QString& accessCode, const QString&) {
  record(QStringLiteral("connect:%1:%2").arg(deviceId, accessCode));
  // The same first check as the controller's connect flow.
  if (deviceId.isEmpty() || accessCode.isEmpty())
    Q_EMIT m_clientManager->errorOccurred(deviceId, QStringLiteral("INVALID_ARGUMENT"),
                                          QStringLiteral("deviceId / accessCode empty"));
  return deviceId;
}

// The code is remembered first because connectToRemoteHost can emit errorOccurred before it
// returns; in the other order it would be stored after its attempt had failed.
QString ControllerDouble::connectAndSaveDevice(const QString& deviceId, const QString& accessCode) {
  m_pendingCodes->remember(deviceId, accessCode);
  return connectToRemoteHost(deviceId, accessCode);
}

void ControllerDouble::disconnectFromRemoteHost(const QString& deviceId) {
  record(QStringLiteral("disconnect:") + deviceId);
}

// The accessCode property stays as it is here; setHost alone changes it.
void ControllerDouble::refreshAccessCode() {
  record(QStringLiteral("refresh"));
  m_hostManager->refreshAccessCode();
}

void ControllerDouble::copyToClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void ControllerDouble::copyDeviceInfo() {
  copyToClipboard(QStringLiteral("Device ID: %1\nAccess Code: %2").arg(m_host.id, m_accessCode));
}

void ControllerDouble::setHost(const QString& deviceId, const QString& accessCode) {
  if (m_host.id != deviceId) {
    m_host.id = deviceId;
    // Handlers run at once and still read the previous access code and status, which are updated
    // further down.
    Q_EMIT deviceIdChanged();
  }
  if (m_accessCode != accessCode) {
    m_accessCode = accessCode;
    Q_EMIT accessCodeChanged();
  }
  // Status and text follow the ID alone, whatever the code, and their signals are emitted even
  // when nothing changed.
  m_hostServerStatus = deviceId.isEmpty() ? 0 : 2;
  m_signalingStatusText = deviceId.isEmpty() ? QStringLiteral("Disconnected") : QStringLiteral("Connected");
  Q_EMIT hostServerStatusChanged();
  Q_EMIT signalingStateChanged();
}

void ControllerDouble::setNextRefresh(const QString& text) {
  m_nextRefresh = text;
  Q_EMIT nextAccessCodeRefreshTimeChanged();
}

QString McpDouble::configPath(const QString& clientType) const {
  if (clientType == QLatin1String("cursor")) return QStringLiteral("/home/user/.cursor/mcp.json");
  if (clientType == QLatin1String("windsurf")) return QStringLiteral("/home/user/.codeium/windsurf/mcp_config.json");
  if (clientType == QLatin1String("claude"))
    return QStringLiteral("/home/user/.config/Claude/claude_desktop_config.json");
  if (clientType == QLatin1String("vscode")) return QStringLiteral("/home/user/.config/Code/User/mcp.json");
  return {};
}

// Touches no file: the result is whatever the test put in writeResult, 0 by default.
int McpDouble::writeConfig(const QString& clientType) {
  m_record(QStringLiteral("write:") + clientType);
  return m_writeResult;
}

void McpDouble::copyConfig(const QString& clientType) {
  m_record(QStringLiteral("copy:") + clientType);
  QGuiApplication::clipboard()->setText(QStringLiteral("{\"mcpServers\":{\"tessaly\":{}}}"));
}

void McpDouble::setRunning(bool running, int clients) {
  // Both values are stored before either signal, so a runningChanged handler already reads the new
  // client count.
  m_running = running;
  m_clients = clients;
  Q_EMIT runningChanged();
  Q_EMIT connectedClientsChanged();
}

void ControllerDouble::emitClientError(const QString& deviceId, const QString& code, const QString& message) {
  Q_EMIT m_clientManager->errorOccurred(deviceId, code, message);
}

QObject* WindowMaker::create(QQmlComponent* component, const QVariantMap& properties) {
  if (!component) return nullptr;
  QObject* controller = m_makeController();
  QVariantMap initial = properties;
  // Replaces any mainController the caller passed in properties.
  initial.insert(QStringLiteral("mainController"), QVariant::fromValue(controller));
  QObject* window = component->createWithInitialProperties(initial);
  if (!window) {
    // The controller has no parent yet, so nothing else would delete it.
    delete controller;
    return nullptr;
  }
  // As a child, the controller is deleted with the window, and the JavaScript garbage collector
  // leaves it alone.
  controller->setParent(window);
  // Owned by the test's JavaScript, as a window from createObject() is: destroy() ends it.
  QJSEngine::setObjectOwnership(window, QJSEngine::JavaScriptOwnership);
  return window;
}

void registerWindowMaker(WindowMaker* maker) {
  QJSEngine::setObjectOwnership(maker, QJSEngine::CppOwnership);
  qmlRegisterSingletonInstance("TessalyWindowTest", 1, 0, "TestWindows", maker);
}

namespace {

// The module's types, then the stand-ins under the same names: the type QML finds under a name
// is the one registered last.
void registerModuleWithDoubles() {
  qml_register_types_Tessaly();
  const char* uri = "Tessaly";
  qmlRegisterType<ControllerDouble>(uri, 1, 0, "MainController");
  qmlRegisterUncreatableType<McpDouble>(uri, 1, 0, "McpService", QStringLiteral("handed out by MainController"));
  // The factory runs once per engine, which owns the result, so tray counts start at zero in each
  // engine.
  qmlRegisterSingletonType<TrayDouble>(uri, 1, 0, "SystemTrayManager",
                                       [](QQmlEngine*, QJSEngine*) -> QObject* { return new TrayDouble; });
  qmlRegisterSingletonType<ControllerLog>(uri, 1, 0, "ControllerLog", [](QQmlEngine*, QJSEngine*) -> QObject* {
    // Without this the engine would own the returned object and delete a static.
    QJSEngine::setObjectOwnership(ControllerLog::instance(), QJSEngine::CppOwnership);
    return ControllerLog::instance();
  });
}

}  // namespace

void registerDoubles() {
  // The module registers its types when an engine first imports it and takes none after that:
  // the stand-ins join that registration, after the module's own types.
  const QString uri = QStringLiteral("Tessaly");
  // A URI holds one registration function, so the module's own is removed before the replacement
  // goes in. No types are lost, as registerModuleWithDoubles calls the module's function itself.
  QQmlMetaType::qmlRemoveModuleRegistration(uri);
  QQmlMetaType::qmlInsertModuleRegistration(uri, registerModuleWithDoubles);
}

}  // namespace window_testing
