// A skill server with tools that exercise every reply shape of the library.
#include "mcp_server_common/server.h"

#include <chrono>
#include <thread>

using mcp_server_common::json;

int main() {
  const json empty = {{"properties", json::object()}, {"required", json::array()}, {"type", "object"}};
  // The tests rely on this order and number: six tools, with "text" at index 0 and "slow" at index
  // 4.
  const std::vector<mcp_server_common::ToolDef> tools = {
      {"text", "Returns a string", empty},      {"object", "Returns an object", empty},
      {"fail", "Always fails", empty},          {"args", "Returns its arguments", empty},
      {"slow", "Answers after a pause", empty}, {"big", "Returns args.mb MiB of control characters", empty},
  };
  return mcp_server_common::run_skill_server(
      "testsrv", "testsrv", tools, [](const std::string& name, const json& args) -> tessaly::common::Result<json> {
        if (name == "text") return json("line \"one\"\nline two");
        if (name == "object") {
          json v = json::object();
          // Set before "a" although the reply shows "a" first, because the JSON object sorts its
          // keys.
          v["b"] = 1;
          v["a"] = json::array();
          return v;
        }
        if (name == "args") return args;
        // Each 0x01 byte is escaped as six characters, so mb 5 gives a 30 MiB reply text; without
        // mb the string is empty.
        if (name == "big") return json(std::string(static_cast<std::size_t>(args.value("mb", 0)) << 20, '\x01'));
        if (name == "slow") {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          return json("slow done");
        }
        // Reached by "fail" alone, since call_tool rejects names outside the table before calling
        // the handler.
        return tessaly::common::Error{"it broke: '" + name + "'"};
      });
}
