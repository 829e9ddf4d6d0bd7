#pragma once
// The engine stand-in: reads framed JSON messages, dispatches them through a table of handlers
// by `type`, and answers on the output. One Engine serves one connection (standard input and
// output of a child, or one accepted socket pair of the host service).

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "behaviour.h"
#include "video_segment.h"

namespace tessaly::sim {

enum class Role { Host, Client };

class Engine {
public:
  using Handler = std::function<void(Engine&, const nlohmann::json&)>;

  Engine(Role role, Behaviour behaviour, int inFd, int outFd);
  ~Engine();

  // Serves until the end of input (or a stop signal). Returns the process exit code.
  int run();

  // Adds or replaces the handler of one message type.
  void setHandler(const std::string& type, Handler handler);
  // Sends one message to the application; false when it has gone. Callable from any thread.
  bool send(const nlohmann::json& message);

  Role role() const { return m_role; }
  const Behaviour& behaviour() const { return m_behaviour; }

  // The scripted stream (a `connectToHost` that names no device): writes the configured test
  // pattern frames into the connection's segment and announces each one.
  void streamFrames(const std::string& connectionId);
  // Called once the input has ended, before run() returns (sessions are closed there).
  void setShutdownHook(std::function<void()> hook) { m_shutdownHook = std::move(hook); }

private:
  void installDefaultHandlers();
  void dispatch(const nlohmann::json& message);
  void pauseBeforeReply() const;

  Role m_role;
  Behaviour m_behaviour;
  int m_in;
  int m_out;
  long m_handled = 0;
  bool m_garbageSent = false;
  std::map<std::string, Handler> m_handlers;
  std::mutex m_sendMutex;
  std::function<void()> m_shutdownHook;
  // Scripted video segments per connection id, unlinked when the connection ends.
  std::map<std::string, std::unique_ptr<VideoSegment>> m_segments;
};

// Set by the SIGTERM/SIGINT handler; the read loop ends when it sees it.
bool stopRequested();
// Installs the signal handlers (SIGTERM ignored when the behaviour says so).
void installSignalHandlers(const Behaviour& behaviour);
// What every program does before serving: instant exit, stderr flood.
void applyStartBehaviour(const Behaviour& behaviour, const char* programName);

}  // namespace tessaly::sim
