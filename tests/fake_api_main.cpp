// The scripted fake of the application's local API as a program, for tests that drive the
// built tessaly-mcp from outside (the interop test, benchmarks). Prints its URL on the first
// line of standard output and runs until standard input ends.
//
// Answers: getHostInfo with a fixed host; screenshot with an image of TESSALY_FAKE_IMAGE_BYTES
// bytes (default 1024); getStatus and listConnections with small objects; anything else with
// {"method": <method>}. After the URL, every request received is printed as one line
// "request {"method":...,"params":...}", so that a test can check what was sent, in order.
#include "support/fake_api.h"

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
