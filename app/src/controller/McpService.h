#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <functional>

#include "controller/ControllerDeps.h"

namespace core {
class LocalConfigCenter;
}

namespace tessaly {

// The MCP side of the application: the transport outside AI clients reach Tessaly's MCP server
// by ("stdio": each client starts its own tessaly-mcp, which needs only the local API; "http":
// one tessaly-mcp started and supervised here serves them over HTTP), the count of AI clients on
// the local API, and the entries written into the clients' configuration files.
//
// The HTTP process gets its bearer token and the local API's token through its environment,
// never its command line; it runs in its own process group and stops in stages (end of input,
// then SIGTERM, then SIGKILL, a second apart). GUI thread.
class McpService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
  Q_PROPERTY(int connectedClients READ connectedClients NOTIFY connectedClientsChanged)
  Q_PROPERTY(int port READ port NOTIFY runningChanged)
  Q_PROPERTY(QString transportMode READ transportMode WRITE setTransportMode NOTIFY transportModeChanged)
  Q_PROPERTY(int httpPort READ httpPort WRITE setHttpPort NOTIFY httpPortChanged)
  Q_PROPERTY(QString httpUrl READ httpUrl NOTIFY runningChanged)
  Q_PROPERTY(QString httpLanUrl READ httpLanUrl NOTIFY runningChanged)

public:
  struct Options {
    int httpPort = kDefaultMcpHttpPort;
    // The HTTP token for this run (not stored); empty: the stored one, made on first use.
    QString givenHttpToken;
    // Listen on every address rather than loopback only.
    bool lan = false;
    // The folder holding tessaly-mcp.
    std::function<QString()> programDir;
    // The local API's token for this run.
    std::function<QString()> apiToken;
  };

  // `api` may be null (no local API): the service then never reads as running.
  McpService(ApiServer* api, core::LocalConfigCenter* config, Options options, QObject* parent = nullptr);
  ~McpService() override;

  // Applies the stored transport, or `forced` ("stdio" or "http") for this run without storing
  // it; starts the HTTP process for "http".
  void initialize(const QString& forced);
  // The HTTP process is stopped (the staged stop is waited for when no event loop runs).
  void shutdown();

  QString transportMode() const { return m_transportMode; }
  // Leaves the old mode (stopping the HTTP process), stores the new one and enters it.
  void setTransportMode(const QString& mode);
  int httpPort() const { return m_httpPort; }
  void setHttpPort(int port);
  // In stdio mode while the API listens; in HTTP mode while the HTTP process runs as well.
  bool isRunning() const;
  // The AI clients on the local API: its authenticated clients less the tessaly-mcp processes
  // started here (they serve AI clients, they are none).
  int connectedClients() const { return m_outsideClients; }
  // The HTTP port in HTTP mode, else the local API's.
  int port() const;
  QString httpUrl() const;
  // The address on the LAN while a process opened to the network runs; empty otherwise.
  QString httpLanUrl() const;
  // Starts or stops the HTTP process when in HTTP mode.
  Q_INVOKABLE void start();
  Q_INVOKABLE void stop();

  Q_INVOKABLE QString binaryPath() const;
  // The document an outside client of `clientType` (claude, cursor, vscode, windsurf) reads.
  Q_INVOKABLE QString generateConfig(const QString& clientType);
  Q_INVOKABLE void copyConfig(const QString& clientType);
  Q_INVOKABLE QString configPath(const QString& clientType) const;
  // Merges the entry into the client's file: 0 written, 2 failed or unknown type.
  Q_INVOKABLE int writeConfig(const QString& clientType);

  // The HTTP process (tests).
  QProcess* process() const { return m_process.data(); }

Q_SIGNALS:
  void runningChanged();
  void connectedClientsChanged();
  void transportModeChanged();
  void httpPortChanged();

private:
  void startProcess();
  void stopProcess();
  void recountClients();
  QString httpToken();
  QJsonObject serverEntry(const QString& mode) const;
  QJsonObject entryFor(const QString& clientType);

  ApiServer* m_api;
  core::LocalConfigCenter* m_config;
  Options m_options;
  QPointer<QProcess> m_process;
  QString m_transportMode = QStringLiteral("stdio");
  int m_httpPort;
  int m_outsideClients = 0;
  // Authenticated loopback peers of the local API by port: whether the connection is one of our
  // own tessaly-mcp. A connection keeps its answer while it lasts, so each is looked up once.
  QHash<quint16, bool> m_apiPeerIsOwn;
};

}  // namespace tessaly
