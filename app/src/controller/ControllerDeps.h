#pragma once

#include <QString>

#include <memory>

#include "controller/ApiServer.h"

namespace tessaly {

class AuthManager;
class ClientManager;
class CloudDeviceManager;
class HostIdentity;
class HostManager;
class PresetManager;
class ProcessManager;
class RemoteDeviceManager;
class ServerManager;
class SkillHostManager;
class TurnServerManager;

constexpr quint16 kDefaultApiPort = 9600;
constexpr int kDefaultMcpHttpPort = 18080;

// What the controller takes from the environment, read once at start-up.
struct ControllerSettings {
  // TESSALY_API_PORT moves the local API off 9600 (0 picks a free port), so that a second
  // instance or a test can run beside one that holds it.
  quint16 apiPort = kDefaultApiPort;
  // TESSALY_MCP_HTTP_PORT moves the MCP HTTP server off 18080 (1 to 65535: its address is what
  // MCP clients are given, so it cannot be left to chance).
  int mcpHttpPort = kDefaultMcpHttpPort;
  // TESSALY_HTTP_TOKEN: the MCP HTTP token for this run, not stored; empty: the stored one.
  QString mcpHttpToken;
  // TESSALY_MCP_TRANSPORT as given: "stdio" or "http" replaces the stored transport for this run.
  QString mcpTransport;
  // TESSALY_MCP_HTTP_LAN=1: the MCP HTTP server listens on every address (its token guards it).
  bool mcpHttpLan = false;

  // Reads the variables above. TESSALY_HTTP_TOKEN, which tessaly-mcp itself reads, is taken out
  // of the environment, so that only tessaly-mcp is given it: not the engines, the skill host or
  // the commands that skills run.
  static ControllerSettings fromEnvironment();
};

// The managers the controller wires together (every one is required); it takes ownership of them.
struct ControllerManagers {
  ControllerManagers();
  ControllerManagers(ControllerManagers&&) noexcept;
  ControllerManagers& operator=(ControllerManagers&&) noexcept;
  ~ControllerManagers();

  std::unique_ptr<ProcessManager> process;
  std::unique_ptr<ServerManager> server;
  std::unique_ptr<TurnServerManager> turnServer;
  std::unique_ptr<HostManager> host;
  std::unique_ptr<ClientManager> client;
  std::unique_ptr<RemoteDeviceManager> remoteDevices;
  std::unique_ptr<PresetManager> presets;
  // The cloud layer's view of `host`.
  std::unique_ptr<HostIdentity> hostIdentity;
  std::unique_ptr<AuthManager> auth;
  std::unique_ptr<CloudDeviceManager> cloudDevices;
  std::unique_ptr<SkillHostManager> skillHost;

  // The application's managers, built on each other (presets, login and cloud devices over the
  // server manager; the cloud's and the skill host's view of the host manager).
  static ControllerManagers standard();
};

// Everything the controller is built from. Without an API server factory the controller runs
// with no local API (every API-dependent property then reads as "no server").
struct ControllerDeps {
  ControllerManagers managers;
  ControllerSettings settings;
  ApiServerFactory apiServer;

  // The standard managers and the environment's settings, with `apiServer` (none: no local API).
  static ControllerDeps standard(ApiServerFactory apiServer = {});
};

}  // namespace tessaly
