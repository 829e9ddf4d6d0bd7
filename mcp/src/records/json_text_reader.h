#pragma once
// A strict JSON text reader with position-bearing error texts ("<cause> at line <l> column <c>").
// It serves the readers that must see the text itself rather than a parsed value: the workflow
// file reader (duplicate keys, byte-order mark, nesting limit) and `args` given as JSON text.
//
// Only space, tab, line feed and carriage return count as whitespace (a byte-order mark does
// not). Integers without fraction or exponent stay integers; those beyond 64 bits become floats.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "tessaly/common/result.h"

namespace tessaly::mcp::records {

// Each reading step answers a Result (or a Status) whose error is the full text with its
// position; a reader that failed is not read further.
class JsonTextReader {
 public:
  // refuse_duplicate_keys: a key met twice in one object fails with "duplicate field `<key>`",
  // as it does for a record's own reader; otherwise the last value is kept.
  explicit JsonTextReader(std::string_view text, bool refuse_duplicate_keys = false)
      : text_(text), refuse_duplicate_keys_(refuse_duplicate_keys) {}

  void skip_whitespace();
  bool at_end() const { return pos_ >= text_.size(); }
  // The next byte, or -1 at the end.
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]); }
  void advance() { ++pos_; }
  // Consumes `c` (after whitespace) or fails with `cause`.
  common::Status expect(char c, std::string_view cause);

  common::Result<std::string> read_string();  // at a '"'
  common::Result<nlohmann::json> read_number();
  common::Result<nlohmann::json> read_literal();  // true, false or null
  // Any value, refusing the nesting level after `max_open` open arrays and objects
  // (`open` are already open around it).
  common::Result<nlohmann::json> read_value(int open, int max_open);
  // Skips one well-formed value of any depth without building it.
  common::Status skip_value();
  // Reads a scalar, or names an array/object without reading it, for "invalid type" texts.
  common::Result<nlohmann::json> peek_found();

  // "trailing characters" unless only whitespace remains.
  common::Status expect_end();

  // The error `cause` at the byte the reader is looking at.
  common::Error error(std::string_view cause) const;
  // For faults found after a value was consumed (a missing field after the closing brace): the
  // position named is that of the last byte consumed, not of whatever follows it.
  common::Error error_after(std::string_view cause) const;

 private:
  common::Error error_through(std::size_t end, std::string_view cause) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  bool refuse_duplicate_keys_ = false;
};

inline constexpr const char* kRecursionLimitExceeded = "recursion limit exceeded";

// One JSON value followed by nothing but whitespace; at most `max_open` levels (127 by default).
common::Result<nlohmann::json> parse_json_text(std::string_view text, int max_open = 127,
                                               bool refuse_duplicate_keys = false);

}  // namespace tessaly::mcp::records
