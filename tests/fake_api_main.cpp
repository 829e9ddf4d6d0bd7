// The scripted fake of the application's local API as a program, for tests that drive the
// built tessaly-mcp from outside (the interop test, benchmarks). Prints its URL on the first
// line of standard output and runs until standard input ends.
//
// Answers: getHostInfo with a fixed host; screenshot with an image of TESSALY_FAKE_IMAGE_BYTES
// bytes (default 1024); getStatus and listConnections with small objects; anything else with
// {"method": <method>}. After the URL, every request received is printed as one line
// "request {"method":...,"params":...}", so that a test can check what was sent, in order.
// Skill calls follow their tool: "fail" answers the skill host's error line, "big" a result of
// `bytes` times the text `fill`, "slow" its result after `delay_ms`; a confirmation is approved
// after the `delay_ms` of the call's arguments; resolveConfirmation answers success.
#include "support/fake_api.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

int main() {
  using nlohmann::json;
  using tessaly::mcp::testing::FakeApi;
  const char* size_env = std::getenv("TESSALY_FAKE_IMAGE_BYTES");
  const std::size_t image_bytes = size_env ? std::strtoull(size_env, nullptr, 10) : 1024;
  const std::string image = tessaly::mcp::testing::big_text(image_bytes);
  FakeApi api;
  std::mutex out;
  api.on_request([&](FakeApi::Peer& peer, const json& request) {
    const std::string method = request.value("method", "");
    {
      std::lock_guard lock(out);
      std::cout << "request " << json{{"method", method}, {"params", request.value("params", json())}}.dump()
                << std::endl;
    }
    if (method == "getHostInfo") {
      peer.reply(
          request["id"],
          {{"deviceId", "123456789"}, {"accessCode", "abc123"}, {"signalingState", "connected"}, {"clientCount", 0}});
    } else if (method == "screenshot") {
      peer.reply(request["id"], {{"image", image}, {"width", 1920}, {"height", 1080}, {"format", "jpeg"}});
    } else if (method == "skillExec") {
      const json params = request.value("params", json::object());
      const std::string tool = params.value("tool", "");
      const json args = params.value("args", json::object());
      const json id = request["id"];
      if (tool == "fail") {
        peer.reply(id, {{"error", "failed to read '/nonexistent/file': No such file or directory"},
                        {"id", "skill-1"},
                        {"type", "toolError"}});
      } else if (tool == "big") {
        std::string result;
        const std::string fill = args.value("fill", "A");
        const std::size_t bytes = args.value("bytes", std::size_t{0});
        while (result.size() + fill.size() <= bytes) result += fill;
        peer.reply(id, {{"id", "skill-1"}, {"result", result}, {"type", "toolResult"}});
      } else if (tool == "slow") {
        peer.send_after(
            std::chrono::milliseconds(args.value("delay_ms", 0)),
            json{{"id", id}, {"result", {{"id", "skill-1"}, {"result", "ran"}, {"type", "toolResult"}}}}.dump());
      } else {
        peer.reply(id, {{"id", "skill-1"}, {"result", "ok"}, {"type", "toolResult"}});
      }
    } else if (method == "requestConfirmation") {
      const json arguments = request.value("params", json::object()).value("arguments", json::object());
      peer.send_after(
          std::chrono::milliseconds(arguments.value("delay_ms", 0)),
          json{{"id", request["id"]}, {"result", {{"approved", true}, {"reason", "user_approved"}}}}.dump());
    } else if (method == "resolveConfirmation") {
      peer.reply(request["id"], {{"success", true}});
    } else if (method == "listConnections") {
      peer.reply(request["id"], {{"connections", json::array()}, {"activeDeviceId", ""}});
    } else {
      peer.reply(request["id"], {{"method", method}});
    }
  });
  std::cout << api.url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
