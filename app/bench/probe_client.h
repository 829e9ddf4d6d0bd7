#pragma once
// A second local API client for the burst benchmarks: trivial calls (getStatus) one after
// another from a thread of its own, each call's wait kept in milliseconds, and the events the
// server broadcasts between the replies counted by name.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tessaly/blocking_ws_client.h"

namespace tessaly::bench {

class ProbeClient {
public:
  // `countedEvent`: the event whose messages are counted (empty: none).
  explicit ProbeClient(std::string countedEvent = {})
      : m_counted(countedEvent.empty() ? std::string() : "\"event\":\"" + countedEvent + "\"") {}
  ~ProbeClient() { stop(); }

  bool open(quint16 port, const std::string& token) {
    std::string reply;
    return m_client.open(port) &&
           m_client.send_text("{\"id\":0,\"method\":\"auth\",\"params\":{\"token\":\"" + token + "\"}}") &&
           m_client.read_message(reply) && reply.find("\"authenticated\":true") != std::string::npos;
  }
  void start() {
    m_running = true;
    m_thread = std::thread([this] {
      struct Done {
        std::atomic<bool>& done;
        ~Done() { done = true; }
      } done{m_done};
      std::string reply;
      for (int id = 1; m_running; ++id) {
        const auto begin = std::chrono::steady_clock::now();
        if (!m_client.send_text("{\"id\":" + std::to_string(id) + ",\"method\":\"getStatus\",\"params\":{}}")) break;
        // Events the server broadcasts come between: the call's reply carries its id.
        const std::string want = "\"id\":" + std::to_string(id) + ",";
        bool ok = false;
        while ((ok = m_client.read_message(reply)) && reply.find(want) == std::string::npos) {
          if (!m_counted.empty() && reply.find(m_counted) != std::string::npos) ++m_events;
        }
        if (!ok) break;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        std::lock_guard lock(m_mutex);
        m_waits.push_back(ms);
      }
    });
  }
  // The counted events seen so far.
  long events() const { return m_events; }
  // Ends a blocked read (the server never answered).
  void shutdown() { m_client.shutdown(); }
  // Asks the calls to end after the one in progress; finished() once they have.
  void requestStop() { m_running = false; }
  bool finished() const { return m_done; }
  std::vector<double> stop() {
    m_running = false;
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard lock(m_mutex);
    return std::exchange(m_waits, {});
  }

private:
  const std::string m_counted;
  BlockingWsClient m_client;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_done{false};
  std::atomic<long> m_events{0};
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<double> m_waits;
};

}  // namespace tessaly::bench
