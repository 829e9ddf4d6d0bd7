#pragma once
// The lists the server publishes that have golden copies in tests/data, and the text of those
// copies: the tables test compares with them, and mcp_update_golden (scripts/update-golden)
// writes them, so that the test binary itself never changes its own expectations.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessaly::mcp::testing {

struct GoldenList {
  std::string file;    // in tests/data
  std::string method;  // the request that lists it
  std::string member;  // the member of its result that holds the list
};
const std::vector<GoldenList>& golden_lists();
const GoldenList& golden_list(const std::string& method);

// The list as a server with no API connection publishes it.
nlohmann::json published_list(const GoldenList& list);
// The text of a list's golden copy.
std::string golden_text(const nlohmann::json& list);

}  // namespace tessaly::mcp::testing
