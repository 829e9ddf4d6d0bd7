#pragma once

#include <cstddef>

namespace tessaly::mcp::storage {

// A bound on what a query reads for one answer: the query stops at the row that takes the texts
// of its rows past `bytes`, and says so. An answer larger than the texts it holds could not be
// sent anyway, so the rows after that one are never read into memory.
struct ReadBudget {
  std::size_t bytes = 0;
  bool exceeded = false;
  std::size_t used = 0;

  // Counts a row's texts; false when they take the query past its bound.
  bool take(std::size_t row_bytes) {
    used += row_bytes;
    exceeded = used > bytes;
    return !exceeded;
  }
};

}  // namespace tessaly::mcp::storage
