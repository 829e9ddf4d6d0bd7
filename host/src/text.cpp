#include "text.h"

#include <cstdio>
#include <regex>

namespace tessaly::skill_host {

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (const char ch : items[i]) {
      const auto u = static_cast<unsigned char>(ch);
      if (ch == '"' || ch == '\\') {
        out += '\\';
        out += ch;
      } else if (ch == '\n') {
        out += "\\n";
      } else if (ch == '\r') {
        out += "\\r";
      } else if (ch == '\t') {
        out += "\\t";
      } else if (u < 0x20 || u == 0x7F) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "\\u{%x}", u);
        out += buf;
      } else {
        out += ch;
      }
    }
    out += '"';
  }
  out += ']';
  return out;
}

std::string parse_error_text(const std::string& message) {
  static const std::regex nlohmann(R"(\[json\.exception\.[a-z_]+\.[0-9]+\] parse error at line ([0-9]+), column ([0-9]+): (.*))");
  std::smatch m;
  if (!std::regex_match(message, m, nlohmann)) return message;
  return m[3].str() + " at line " + m[1].str() + " column " + m[2].str();
}

}  // namespace tessaly::skill_host
