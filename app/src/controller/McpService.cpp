#include "controller/McpService.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <unistd.h>

#include "controller/ApiServer.h"
#include "controller/ControllerDeps.h"
#include "controller/McpConfig.h"
#include "core/ApiToken.h"
#include "core/LocalConfigCenter.h"
#include "infra/context/ApplicationContext.h"
#include "infra/log/Log.h"
#include "platform/PeerProcess.h"

namespace tessaly {
namespace {

// The object name of the tessaly-mcp processes started here, by which recountClients finds them
// (also one still stopping).
constexpr auto kOwnMcpProcess = "tessaly-mcp-http";

QString lanIPv4Address() {
  const auto interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& iface : interfaces) {
    const auto flags = iface.flags();
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
        (flags & QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
      const QHostAddress ip = entry.ip();
      if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback()) return ip.toString();
    }
  }
  return {};
}

}  // namespace

McpService::McpService(ApiServer* api, core::LocalConfigCenter* config, Options options, QObject* parent)
    : QObject(parent), m_api(api), m_config(config), m_options(std::move(options)), m_httpPort(m_options.httpPort) {
  if (m_api) {
    connect(m_api, &ApiServer::listeningChanged, this, &McpService::runningChanged);
    connect(m_api, &ApiServer::listeningChanged, this, &McpService::recountClients);
    connect(m_api, &ApiServer::authenticatedClientCountChanged, this, &McpService::recountClients);
  }
}

McpService::~McpService() {
  if (m_process) {
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
      m_process->kill();
      m_process->waitForFinished(1000);
    }
  }
}

void McpService::initialize(const QString& forced) {
  QString mode = m_config->getMcpTransportMode();
  if (forced == QLatin1String("stdio") || forced == QLatin1String("http"))
    mode = forced;
  else if (!forced.isEmpty())
    LOG_WARN("TESSALY_MCP_TRANSPORT must be stdio or http; the stored MCP transport ({}) applies", mode);
  if (mode == m_transportMode) return;
  m_transportMode = mode;
  if (mode == QLatin1String("http")) startProcess();
  Q_EMIT transportModeChanged();
  Q_EMIT runningChanged();
}

void McpService::shutdown() { stopProcess(); }

QString McpService::binaryPath() const {
  const QString dir = m_options.programDir ? m_options.programDir() : QCoreApplication::applicationDirPath();
  return QDir::toNativeSeparators(QDir::cleanPath(dir + QStringLiteral("/tessaly-mcp")));
}

void McpService::recountClients() {
  int count = m_api && m_api->isListening() ? m_api->authenticatedClientCount() : 0;
  QHash<quint16, bool> known;
  if (count > 0) {
    // Each new peer is looked up in the kernel's socket tables once (one pass for all new ones).
    QList<quint16> fresh;
    for (const quint16 port : m_api->authenticatedLoopbackPeerPorts()) {
      const auto it = m_apiPeerIsOwn.constFind(port);
      if (it != m_apiPeerIsOwn.constEnd())
        known.insert(port, *it);
      else
        fresh << port;
    }
    for (const quint16 port : fresh) known.insert(port, false);
    if (!fresh.isEmpty()) {
      const auto own = findChildren<QProcess*>(QLatin1String(kOwnMcpProcess), Qt::FindDirectChildrenOnly);
      for (const QProcess* process : own)
        for (const quint16 port : platform::loopbackPeersHeldBy(process->processId(), m_api->serverPort(), fresh))
          known.insert(port, true);
    }
    for (const bool isOwn : std::as_const(known)) count -= isOwn ? 1 : 0;
  }
  m_apiPeerIsOwn = known;
  count = std::max(count, 0);
  if (count == m_outsideClients) return;
  m_outsideClients = count;
  Q_EMIT connectedClientsChanged();
}

bool McpService::isRunning() const {
  if (!m_api || !m_api->isListening()) return false;
  // In stdio mode the outside client starts its own tessaly-mcp, which needs only the API.
  if (m_transportMode != QLatin1String("http")) return true;
  return m_process && m_process->state() == QProcess::Running;
}

int McpService::port() const {
  if (m_transportMode == QLatin1String("http")) return m_httpPort;
  return m_api ? m_api->serverPort() : 0;
}

void McpService::setHttpPort(int port) {
  if (port == m_httpPort) return;
  m_httpPort = port;
  Q_EMIT httpPortChanged();
}

QString McpService::httpUrl() const {
  if (m_transportMode != QLatin1String("http") || !isRunning()) return {};
  return QStringLiteral("http://%1:%2/mcp").arg(QStringLiteral("127.0.0.1")).arg(m_httpPort);
}

QString McpService::httpLanUrl() const {
  // The HTTP server listens on loopback unless it was started open to the network: only then is
  // there an address to offer on the LAN, for as long as that process runs.
  if (m_transportMode != QLatin1String("http") || !isRunning()) return {};
  const QStringList args = m_process->arguments();
  const qsizetype host = args.indexOf(QStringLiteral("--host"));
  if (host < 0 || args.value(host + 1) != QLatin1String("0.0.0.0")) return {};
  const QString lan = lanIPv4Address();
  if (lan.isEmpty()) return {};
  return QStringLiteral("http://%1:%2/mcp").arg(lan).arg(m_httpPort);
}

QString McpService::httpToken() {
  if (!m_options.givenHttpToken.isEmpty()) return m_options.givenHttpToken;
  QString token = m_config->getMcpHttpToken();
  if (token.isEmpty()) {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    token = QString::fromLatin1(bytes.toHex());
    m_config->setMcpHttpToken(token);
  }
  return token;
}

void McpService::setTransportMode(const QString& mode) {
  if (mode == m_transportMode) return;
  if (m_transportMode == QLatin1String("http")) stopProcess();
  m_transportMode = mode;
  m_config->setMcpTransportMode(mode);
  if (mode == QLatin1String("http")) startProcess();
  Q_EMIT transportModeChanged();
  Q_EMIT runningChanged();
}

void McpService::start() {
  if (m_transportMode == QLatin1String("http")) startProcess();
  Q_EMIT runningChanged();
}

void McpService::stop() {
  if (m_transportMode == QLatin1String("http")) stopProcess();
  Q_EMIT runningChanged();
}

void McpService::startProcess() {
  if (m_process && m_process->state() == QProcess::Running) return;
  const QString program = binaryPath();
  const QFileInfo info(program);
  if (!info.isFile() || !info.isExecutable()) {
    LOG_ERROR("tessaly-mcp binary not found: {}", program);
    return;
  }
  if (!m_process) {
    auto* process = new QProcess(this);
    process->setObjectName(QLatin1String(kOwnMcpProcess));
    // Its output is not read: discarded rather than piling up in memory.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Its own process group, so that a terminal's Ctrl-C leaves the staged stop to us.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(process, &QProcess::started, this, [this] {
      LOG_INFO("tessaly-mcp HTTP process started");
      Q_EMIT runningChanged();
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
      LOG_INFO("tessaly-mcp HTTP process exited: code={}, status={}", exitCode, static_cast<int>(status));
      Q_EMIT runningChanged();
      process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
      LOG_ERROR("tessaly-mcp HTTP process error: {}", static_cast<int>(error));
      Q_EMIT runningChanged();
    });
    m_process = process;
  }
  if (m_process->state() != QProcess::NotRunning) return;  // still starting
  const quint16 apiPort = m_api ? m_api->serverPort() : kDefaultApiPort;
  const QStringList args{
      QStringLiteral("--transport"), QStringLiteral("http"),
      QStringLiteral("--host"),      m_options.lan ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1"),
      QStringLiteral("--port"),      QString::number(m_httpPort),
      QStringLiteral("--ws-url"),    QStringLiteral("ws://127.0.0.1:%1").arg(apiPort)};
  LOG_INFO("Starting tessaly-mcp HTTP: {} {}", program, args.join(QLatin1Char(' ')));
  // The bearer token goes through the environment, never the command line.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TESSALY_HTTP_TOKEN"), httpToken());
  // The local API's token, so that the tessaly-mcp started here never depends on the file.
  env.insert(QStringLiteral("TESSALY_TOKEN"),
             m_options.apiToken ? m_options.apiToken()
                                : core::ensureApiToken(m_config, infra::ApplicationContext::instance()->dataDir()));
  m_process->setProcessEnvironment(env);
  m_process->start(program, args, QIODevice::ReadWrite);
}

void McpService::stopProcess() {
  if (!m_process || m_process->state() == QProcess::NotRunning) return;
  LOG_INFO("Stopping tessaly-mcp HTTP process");
  QPointer<QProcess> process = m_process;
  // The end of its input first, on which tessaly-mcp stops by itself.
  process->closeWriteChannel();
  m_process = nullptr;
  if (QThread::currentThread()->loopLevel() == 0) {
    // At exit the timers below would never fire and the process object would kill it at once:
    // the same stages, waited for here, bounded.
    if (process->waitForFinished(1000) || process->state() == QProcess::NotRunning) return;
    LOG_WARN("tessaly-mcp did not exit gracefully, terminating...");
    process->terminate();
    if (process->waitForFinished(1000) || process->state() == QProcess::NotRunning) return;
    LOG_WARN("tessaly-mcp did not terminate, killing...");
    process->kill();
    process->waitForFinished(1000);
    return;
  }
  QTimer::singleShot(1000, process.data(), [process] {
    if (!process || process->state() == QProcess::NotRunning) return;
    LOG_WARN("tessaly-mcp did not exit gracefully, terminating...");
    process->terminate();
    QTimer::singleShot(1000, process.data(), [process] {
      if (!process || process->state() == QProcess::NotRunning) return;
      LOG_WARN("tessaly-mcp did not terminate, killing...");
      process->kill();
    });
  });
}

QJsonObject McpService::serverEntry(const QString& mode) const {
  if (mode == QLatin1String("http"))
    return {
        {QStringLiteral("url"), QStringLiteral("http://%1:%2/mcp").arg(QStringLiteral("127.0.0.1")).arg(m_httpPort)}};
  // The program itself, with no command interpreter between (a path is never re-parsed).
  return {{QStringLiteral("command"), binaryPath()}, {QStringLiteral("args"), QJsonArray()}};
}

QJsonObject McpService::entryFor(const QString& clientType) {
  // An entry labelled "sse" does not reach a streamable-HTTP server, so each client gets the form
  // it reads for streamable HTTP: Cursor `url`, Windsurf `serverUrl` (neither with a type), VS Code
  // `type` "http" with `url`. Claude Desktop cannot reach a URL from its file: it gets the stdio
  // entry in both modes.
  if (m_transportMode != QLatin1String("http") || clientType == QLatin1String("claude"))
    return serverEntry(QStringLiteral("stdio"));
  QJsonObject entry = serverEntry(m_transportMode);
  if (clientType == QLatin1String("windsurf")) {
    entry.insert(QStringLiteral("serverUrl"), entry.take(QStringLiteral("url")));
  } else if (clientType == QLatin1String("vscode")) {
    entry.insert(QStringLiteral("type"), QStringLiteral("http"));
  }
  entry.insert(QStringLiteral("headers"),
               QJsonObject{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + httpToken()}});
  return entry;
}

QString McpService::generateConfig(const QString& clientType) {
  const QJsonObject doc{
      {mcpconfig::topLevelKey(clientType), QJsonObject{{QStringLiteral("tessaly"), entryFor(clientType)}}}};
  return QString::fromUtf8(mcpconfig::toIndentedJson(doc));
}

void McpService::copyConfig(const QString& clientType) {
  const QString text = generateConfig(clientType);
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app && QGuiApplication::clipboard()) QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QString McpService::configPath(const QString& clientType) const { return mcpconfig::configPath(clientType); }

int McpService::writeConfig(const QString& clientType) {
  const QString path = configPath(clientType);
  if (path.isEmpty()) return 2;
  const QJsonObject entry = entryFor(clientType);
  const bool secret = entry.contains(QStringLiteral("headers"));
  return static_cast<int>(
      mcpconfig::mergeServerEntry(path, mcpconfig::topLevelKey(clientType), QStringLiteral("tessaly"), entry, secret));
}

}  // namespace tessaly
