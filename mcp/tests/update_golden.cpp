// Rewrites the golden copies of the published lists (tests/data/*_list.json) from what the server
// publishes now; run it through scripts/update-golden after changing a tool or prompt row, and
// review the difference like any other change.
#include "support/published_lists.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : TESSALY_MCP_TEST_DATA;
  try {
    for (const auto& list : tessaly::mcp::testing::golden_lists()) {
      const std::string path = folder + "/" + list.file;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << tessaly::mcp::testing::golden_text(tessaly::mcp::testing::published_list(list));
      out.close();
      if (!out) {
        std::fprintf(stderr, "update_golden: cannot write %s\n", path.c_str());
        return 1;
      }
      std::printf("%s\n", path.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "update_golden: %s\n", e.what());
    return 1;
  }
  return 0;
}
