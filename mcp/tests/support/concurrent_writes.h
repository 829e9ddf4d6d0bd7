#pragma once
// Concurrent writes to one store, for the tests of its shared commits: kThreads threads of kCalls
// calls, each thread on its own device. Every tenth call of the first thread writes the text
// "refused" (the test's trigger refuses that row); the others write "row-<i>".

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::mcp::testing {

inline constexpr int kWriterThreads = 8;
inline constexpr int kCallsPerWriter = 100;
inline constexpr int kRowsWritten = kWriterThreads * kCallsPerWriter - kCallsPerWriter / 10;

// write(device, i, text) writes one row; newest(device) reads the text of that device's newest
// row. Returns how many rows that were written were not the newest when their call returned.
inline int unseen_after_concurrent_writes(
    const std::function<void(const std::string& device, int i, const std::string& text)>& write,
    const std::function<std::string(const std::string& device)>& newest) {
  std::atomic<int> unseen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriterThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string device = "dev-" + std::to_string(t);
      for (int i = 0; i < kCallsPerWriter; ++i) {
        const bool refused = t == 0 && i % 10 == 0;
        const std::string text = refused ? "refused" : "row-" + std::to_string(i);
        write(device, i, text);
        if (!refused && newest(device) != text) ++unseen;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return unseen.load();
}

}  // namespace tessaly::mcp::testing
