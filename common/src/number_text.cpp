/*
 * Writes doubles as plain decimal text without an exponent, by taking the shortest scientific form
 * apart and placing the point among its digits again.
 */
#include "tessaly/common/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace tessaly::common {

void append_decimal_text(std::string& out, double value, bool keep_point) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The shortest round-trip digits come from the scientific form: d.ddde±x.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc{}) {
    out += "NaN";
    return;
  }
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  const auto e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
  std::string_view exponent_text = sci.substr(e_pos + 1);
  // from_chars accepts a minus sign but no plus, so "+03" would leave the exponent at 0.
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (!mantissa.empty() && mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  // At most 17 significant digits.
  char digit_buffer[24];
  std::size_t count = 0;
  for (const char c : mantissa) {
    if (c != '.') digit_buffer[count++] = c;
  }
  const std::string_view digits(digit_buffer, count);
  // The value is 0.digits * 10^(exponent + 1).
  const int point = exponent + 1;
  // 0.00015 is 1.5e-04: point is -3, so three zeros go between "0." and "15".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 100 is 1e+02: one digit, point 3, so two zeros follow, and ".0" if keep_point is set. Zero
    // also lands here, as "0".
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    if (keep_point) out += ".0";
  } else {
    // 1234.5 is 1.2345e+03: point 4 splits "12345" into "1234" and "5".
    const auto whole = static_cast<std::size_t>(point);
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
  }
}

std::string decimal_text(double value, bool keep_point) {
  std::string out;
  append_decimal_text(out, value, keep_point);
  return out;
}

}  // namespace tessaly::common
