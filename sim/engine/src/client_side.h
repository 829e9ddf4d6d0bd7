#pragma once
// The client stand-in's side of remote sessions: `connectToHost` finds the host by device ID in
// the rendezvous folder and presents the access code there; the session then carries input,
// clipboard, file and skill-bridge messages to the host, and the host's frames into a TYFV
// segment per connection, each announced with `videoFrameReady`.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine.h"

namespace tessaly::sim {

class ClientSide {
public:
  explicit ClientSide(Engine& engine);
  ~ClientSide();
  ClientSide(const ClientSide&) = delete;
  ClientSide& operator=(const ClientSide&) = delete;

private:
  struct Connection;
  void onConnect(const nlohmann::json& m);
  void run(const std::shared_ptr<Connection>& c, const std::string& accessCode, const std::string& signalToken);
  // Joins the sessions whose host went away (their records wait for the application's disconnect).
  void reapEnded();
  void upload(const std::shared_ptr<Connection>& c, std::string transferId, std::string path);
  void close(const std::string& connectionId);
  void closeAll();
  std::shared_ptr<Connection> find(const std::string& connectionId);
  // Forwards an application message to the connection's host as it is.
  void forward(const nlohmann::json& m);

  Engine& m_engine;
  std::mutex m_mutex;  // guards the map and the fields below
  std::map<std::string, std::shared_ptr<Connection>> m_connections;
  std::string m_ownDeviceId;
  long m_transferCount = 0;
};

}  // namespace tessaly::sim
