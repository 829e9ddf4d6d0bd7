#include "records/json_text_reader.h"

#include "tessaly/common/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tessaly::mcp::records {

using json = nlohmann::json;

using common::Error;
using common::Result;
using common::Status;

Error JsonTextReader::error(std::string_view cause) const {
  return error_through(pos_ < text_.size() ? pos_ + 1 : text_.size(), cause);
}

Error JsonTextReader::error_after(std::string_view cause) const { return error_through(pos_, cause); }

// Line and column (1-based) of the byte before `end`.
Error JsonTextReader::error_through(std::size_t end, std::string_view cause) const {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return Error{std::string(cause) + " at line " + std::to_string(line) + " column " + std::to_string(column)};
}

void JsonTextReader::skip_whitespace() {
  while (!at_end()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

Status JsonTextReader::expect(char c, std::string_view cause) {
  skip_whitespace();
  if (peek() != static_cast<unsigned char>(c)) return error(at_end() ? "EOF while parsing a value" : cause);
  ++pos_;
  return common::ok_status();
}

Status JsonTextReader::expect_end() {
  skip_whitespace();
  if (!at_end()) return error("trailing characters");
  return common::ok_status();
}

namespace {

using common::append_utf8;
using common::hex_digit;

}  // namespace

Result<std::string> JsonTextReader::read_string() {
  ++pos_;  // the opening quote
  std::string out;
  const auto read_hex4 = [&]() -> Result<std::uint32_t> {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return error("EOF while parsing a string");
      const int h = hex_digit(text_[pos_]);
      if (h < 0) return error("invalid escape");
      value = value * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return value;
  };
  for (;;) {
    if (at_end()) return error("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      // A text is UTF-8: a string holding other bytes would be written back changed (or not at
      // all), so the document is refused where the bad sequence starts.
      const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (len > text_.size() - pos_ || !common::is_valid_utf8(text_.substr(pos_, len))) {
        return error("invalid UTF-8 in a string");
      }
      out.append(text_.substr(pos_, len));
      pos_ += len;
      continue;
    }
    if (c != '\\') {
      out += static_cast<char>(c);
      ++pos_;
      continue;
    }
    ++pos_;
    if (at_end()) return error("EOF while parsing a string");
    const char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex = read_hex4();
        if (!hex) return Error{hex.error()};
        std::uint32_t cp = hex.value();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 < text_.size() && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
            pos_ += 2;
            auto low = read_hex4();
            if (!low) return Error{low.error()};
            if (low.value() < 0xDC00 || low.value() > 0xDFFF) return error("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low.value() - 0xDC00);
          } else {
            return error("lone leading surrogate in hex escape");
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return error("lone trailing surrogate in hex escape");
        }
        append_utf8(out, cp);
        break;
      }
      default: return error("invalid escape");
    }
  }
}

Result<json> JsonTextReader::read_number() {
  const std::size_t start = pos_;
  const auto digit = [&] { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  if (peek() == '-') ++pos_;
  if (!digit()) return error("invalid number");
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit()) ++pos_;
  }
  bool integral = true;
  if (peek() == '.') {
    integral = false;
    ++pos_;
    if (!digit()) return error("invalid number");
    while (digit()) ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    integral = false;
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (!digit()) return error("invalid number");
    while (digit()) ++pos_;
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  if (integral) {
    if (token.front() == '-') {
      std::int64_t value = 0;
      const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
      if (r.ec == std::errc{}) return json(value);
    } else {
      std::uint64_t value = 0;
      const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
      if (r.ec == std::errc{}) return json(value);
    }
  }
  double value = 0;
  const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
  if (r.ec != std::errc{} || !std::isfinite(value)) return error("number out of range");
  return json(value);
}

Result<json> JsonTextReader::read_literal() {
  const auto take = [&](std::string_view word, json value) -> Result<json> {
    if (text_.substr(pos_, word.size()) != word) {
      // Point at the first byte that differs.
      std::size_t i = 0;
      while (pos_ + i < text_.size() && i < word.size() && text_[pos_ + i] == word[i]) ++i;
      pos_ += i;
      return error(pos_ >= text_.size() ? "EOF while parsing a value" : "expected ident");
    }
    pos_ += word.size();
    return value;
  };
  switch (peek()) {
    case 't': return take("true", true);
    case 'f': return take("false", false);
    case 'n': return take("null", nullptr);
    default: return error("expected value");
  }
}

Result<json> JsonTextReader::read_value(int open, int max_open) {
  skip_whitespace();
  const int c = peek();
  if (c == -1) return error("EOF while parsing a value");
  if (c == '"') {
    auto text = read_string();
    if (!text) return Error{text.error()};
    return json(std::move(text).value());
  }
  if (c == '-' || (c >= '0' && c <= '9')) return read_number();
  if (c != '[' && c != '{') return read_literal();
  if (open >= max_open) return error(kRecursionLimitExceeded);
  ++pos_;
  if (c == '[') {
    json array = json::array();
    skip_whitespace();
    if (peek() == ']') {
      ++pos_;
      return array;
    }
    for (;;) {
      auto element = read_value(open + 1, max_open);
      if (!element) return element;
      array.push_back(std::move(element).value());
      skip_whitespace();
      if (peek() == ',') {
        ++pos_;
        skip_whitespace();
        if (peek() == ']') return error("trailing comma");
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return array;
      }
      return error(at_end() ? "EOF while parsing a list" : "expected `,` or `]`");
    }
  }
  json object = json::object();
  skip_whitespace();
  if (peek() == '}') {
    ++pos_;
    return object;
  }
  for (;;) {
    skip_whitespace();
    if (peek() != '"') return error(at_end() ? "EOF while parsing an object" : "key must be a string");
    auto key = read_string();
    if (!key) return Error{key.error()};
    if (auto colon = expect(':', "expected `:`"); !colon) return Error{colon.error()};
    if (refuse_duplicate_keys_ && object.contains(key.value())) return error("duplicate field `" + key.value() + "`");
    auto member = read_value(open + 1, max_open);
    if (!member) return member;
    object[key.value()] = std::move(member).value();  // otherwise a repeated key keeps its last value
    skip_whitespace();
    if (peek() == ',') {
      ++pos_;
      skip_whitespace();
      if (peek() == '}') return error("trailing comma");
      continue;
    }
    if (peek() == '}') {
      ++pos_;
      return object;
    }
    return error(at_end() ? "EOF while parsing an object" : "expected `,` or `}`");
  }
}

Status JsonTextReader::skip_value() {
  // Iterative, so that values of unknown keys may nest without limit.
  std::vector<char> stack;  // ']' or '}' per open level
  // A member's key and its colon, the reader at the key's opening quote.
  const auto skip_key = [&]() -> Status {
    if (peek() != '"') return error("key must be a string");
    if (auto key = read_string(); !key) return Error{key.error()};
    return expect(':', "expected `:`");
  };
  for (;;) {
    skip_whitespace();
    const int c = peek();
    if (c == -1) return error("EOF while parsing a value");
    if (c == '[' || c == '{') {
      ++pos_;
      stack.push_back(c == '[' ? ']' : '}');
      skip_whitespace();
      if (peek() == stack.back()) {
        ++pos_;
        stack.pop_back();
      } else {
        if (stack.back() == '}') {
          if (auto key = skip_key(); !key) return key;
        }
        continue;  // read the first element or member value
      }
    } else if (c == '"') {
      if (auto text = read_string(); !text) return Error{text.error()};
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      if (auto number = read_number(); !number) return Error{number.error()};
    } else {
      if (auto literal = read_literal(); !literal) return Error{literal.error()};
    }
    // After a complete value: close levels or move to the next element.
    for (;;) {
      if (stack.empty()) return common::ok_status();
      skip_whitespace();
      if (peek() == ',') {
        ++pos_;
        skip_whitespace();
        if (peek() == stack.back()) return error("trailing comma");
        if (stack.back() == '}') {
          if (auto key = skip_key(); !key) return key;
        }
        break;
      }
      if (peek() == stack.back()) {
        ++pos_;
        stack.pop_back();
        continue;
      }
      return error(at_end() ? "EOF while parsing a value" : "expected `,` or closing bracket");
    }
  }
}

Result<json> JsonTextReader::peek_found() {
  skip_whitespace();
  const int c = peek();
  if (c == '[') return json::array();
  if (c == '{') return json::object();
  if (c == '"') {
    auto text = read_string();
    if (!text) return Error{text.error()};
    return json(std::move(text).value());
  }
  if (c == '-' || (c >= '0' && c <= '9')) return read_number();
  if (c == -1) return error("EOF while parsing a value");
  return read_literal();
}

Result<json> parse_json_text(std::string_view text, int max_open, bool refuse_duplicate_keys) {
  JsonTextReader reader(text, refuse_duplicate_keys);
  auto value = reader.read_value(0, max_open);
  if (!value) return value;
  if (auto end = reader.expect_end(); !end) return Error{end.error()};
  return value;
}

}  // namespace tessaly::mcp::records
