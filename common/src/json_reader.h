#pragma once
// A fast reader of JSON text that drives the same SAX handler as the library's parser, for the
// common case of well-formed input. Strings are located first and then made with one allocation
// of their exact size (the library grows two buffers byte by byte, which costs a screenshot's
// megabytes three times over); runs of plain ASCII are skipped eight bytes at a time.
//
// It accepts exactly what the library accepts and builds the same values: RFC 8259 text with a
// leading UTF-8 byte-order mark allowed, strings of valid UTF-8 only, integers as unsigned (or
// signed when negative) 64-bit numbers and as doubles beyond that. Anything it does not read to
// the end (malformed text, a handler that stops, a number at the edge of a double's range) is
// left to the library's parser, which gives the error text; the caller runs it from the start.

#include "tessaly/common/json_plain_run.h"
#include "tessaly/common/utf8.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::common::json_reader {

namespace detail {

inline constexpr std::size_t kLargeStringBytes = 64 * 1024;
inline constexpr std::size_t kLargeStringRoom = 4096;

class Reader {
 public:
  Reader(const char* p, const char* end) : p_(p), end_(end) {}

  bool at_end() const { return p_ == end_; }
  char peek() const { return *p_; }
  void skip() { ++p_; }

  void skip_whitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // At the opening quote; on success the cursor stands after the closing one.
  bool string(std::string& out) {
    ++p_;
    const char* run = p_;
    p_ = json_plain_run_end(p_, end_);
    if (p_ < end_ && *p_ == '"') {
      const auto length = static_cast<std::size_t>(p_ - run);
      // A large string gets a page of room: the text later written around it (an answer that
      // pretty-prints a screenshot, the reply that carries it) then fits in its own buffer.
      if (length >= kLargeStringBytes) out.reserve(length + kLargeStringRoom);
      out.assign(run, length);
      ++p_;
      return true;
    }
    out.assign(run, static_cast<std::size_t>(p_ - run));
    return string_rest(out);
  }

  // Literals true, false and null.
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  template <class Sax>
  bool number(Sax& sax) {
    const char* start = p_;
    bool negative = false;
    if (p_ < end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    if (integer) {
      if (negative) {
        std::int64_t v = 0;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc{} && r.ptr == p_) return sax.number_integer(v);
      } else {
        std::uint64_t v = 0;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc{} && r.ptr == p_) return sax.number_unsigned(v);
      }
      // Beyond 64 bits: a double, as the library reads it.
    }
    double v = 0;
    const auto r = std::from_chars(start, p_, v);
    // Out of range (overflow, or an underflow the library may read otherwise): the library decides.
    if (r.ec != std::errc{} || r.ptr != p_ || !std::isfinite(v)) return false;
    std::string text(start, p_);
    return sax.number_float(v, text);
  }

 private:
  bool digits() {
    const char* first = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != first;
  }

  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(p_[i]);
      if (d < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    p_ += 4;
    return true;
  }

  // The part of a string after its first escape, control byte or non-ASCII byte.
  bool string_rest(std::string& out) {
    for (;;) {
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        const auto n =
            utf8_sequence(reinterpret_cast<const unsigned char*>(p_), reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) return false;
        out.append(p_, n);
        p_ += n;
      }
      const char* run = p_;
      p_ = json_plain_run_end(p_, end_);
      out.append(run, static_cast<std::size_t>(p_ - run));
    }
  }

  bool escape(std::string& out) {
    ++p_;
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t cp = 0;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace detail

// Reads the whole text into the handler; false when the text is not read to its end (the caller
// then asks the library's parser for the value or the error).
template <class Sax>
bool read(std::string_view text, Sax& sax) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") begin += 3;
  detail::Reader in(begin, end);
  std::vector<char> open;  // '{' or '[' per open container; the handler bounds the depth
  enum class Next { Value, Key, AfterValue } next = Next::Value;
  std::string text_value;
  for (;;) {
    in.skip_whitespace();
    switch (next) {
      case Next::Value: {
        if (in.at_end()) return false;
        switch (in.peek()) {
          case '{':
            in.skip();
            if (!sax.start_object(static_cast<std::size_t>(-1))) return false;
            in.skip_whitespace();
            if (!in.at_end() && in.peek() == '}') {
              in.skip();
              if (!sax.end_object()) return false;
              next = Next::AfterValue;
            } else {
              open.push_back('{');
              next = Next::Key;
            }
            continue;
          case '[':
            in.skip();
            if (!sax.start_array(static_cast<std::size_t>(-1))) return false;
            in.skip_whitespace();
            if (!in.at_end() && in.peek() == ']') {
              in.skip();
              if (!sax.end_array()) return false;
              next = Next::AfterValue;
            } else {
              open.push_back('[');
            }
            continue;
          case '"':
            text_value.clear();
            if (!in.string(text_value) || !sax.string(text_value)) return false;
            break;
          case 't':
            if (!in.literal("true") || !sax.boolean(true)) return false;
            break;
          case 'f':
            if (!in.literal("false") || !sax.boolean(false)) return false;
            break;
          case 'n':
            if (!in.literal("null") || !sax.null()) return false;
            break;
          default:
            if (!in.number(sax)) return false;
        }
        next = Next::AfterValue;
        continue;
      }
      case Next::Key:
        if (in.at_end() || in.peek() != '"') return false;
        text_value.clear();
        if (!in.string(text_value)) return false;
        in.skip_whitespace();
        if (in.at_end() || in.peek() != ':') return false;
        in.skip();
        if (!sax.key(text_value)) return false;
        next = Next::Value;
        continue;
      case Next::AfterValue:
        if (open.empty()) return in.at_end();
        if (in.at_end()) return false;
        if (in.peek() == ',') {
          in.skip();
          next = open.back() == '{' ? Next::Key : Next::Value;
          continue;
        }
        if (in.peek() == (open.back() == '{' ? '}' : ']')) {
          in.skip();
          const bool object = open.back() == '{';
          open.pop_back();
          if (!(object ? sax.end_object() : sax.end_array())) return false;
          continue;
        }
        return false;
    }
  }
}

}  // namespace tessaly::common::json_reader
