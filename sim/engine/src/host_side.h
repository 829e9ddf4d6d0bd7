#pragma once
// The host stand-in's side of remote sessions: it registers this device in the rendezvous folder
// on `connect`, checks each client's access code, shows clients its synthetic desktop and applies
// their input, clipboard, file and skill-bridge messages; the application hears of each client.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "engine.h"
#include "rendezvous.h"

namespace tessaly::sim {

class HostSide {
public:
  // Installs the host vocabulary's handlers on the engine; configDir keeps the device ID.
  HostSide(Engine& engine, const std::string& configDir);
  ~HostSide();
  HostSide(const HostSide&) = delete;
  HostSide& operator=(const HostSide&) = delete;

  const std::string& deviceId() const { return m_deviceId; }

private:
  struct Session;
  void onConnect(const nlohmann::json& m);
  void onDisconnect();
  void acceptLoop();
  void serve(const std::shared_ptr<Session>& s);
  void handlePeer(const std::shared_ptr<Session>& s, const nlohmann::json& m, std::vector<unsigned char>& payload);
  void videoLoop(const std::shared_ptr<Session>& s);
  // Asks the application whether to admit the client; false when refused or unanswered.
  bool askApplication(const std::shared_ptr<Session>& s);
  void sendDownload(const std::shared_ptr<Session>& s, std::string transferId);
  void closeSessions(const std::string& reason);
  void reap();
  void stopListening();
  std::string currentCode();

  Engine& m_engine;
  Behaviour m_behaviour;
  std::string m_deviceId;
  std::string m_secret;
  Desktop m_desktop;
  std::atomic<bool> m_privacy{false};
  std::atomic<bool> m_autoLock{false};

  std::mutex m_mutex;  // guards the fields below
  std::string m_accessCode;
  Registration m_registration;
  std::map<std::string, std::shared_ptr<Session>> m_sessions;
  std::vector<std::shared_ptr<Session>> m_finished;
  long m_sessionCount = 0;

  // Answers of the application to authorizationRequest, by connection id (guarded by m_mutex).
  std::map<std::string, bool> m_authorizations;
  std::condition_variable m_authorized;
  bool m_stopping = false;

  int m_wake[2] = {-1, -1};
  std::thread m_acceptor;
};

// The device ID: DEVICE_ID when set, else one kept in configDir (made on first use), else the default.
std::string resolveDeviceId(const Behaviour& behaviour, const std::string& configDir);

}  // namespace tessaly::sim
