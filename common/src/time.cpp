/*
 * Converts between system-clock time points and RFC 3339 text, keeping no state between calls.
 * Writing splits the nanoseconds since 1970 into whole seconds, which become the UTC date and
 * time, and a fraction. Reading checks the fixed 19-character date and time first, then moves one
 * position through fraction and offset, giving nullopt at the first mismatch.
 */
#include "tessaly/common/time.h"

#include <cstdio>
#include <ctime>

namespace tessaly::common {

using namespace std::chrono;

std::string format_rfc3339(system_clock::time_point t) {
  const auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns_total / 1'000'000'000;
  std::int64_t ns = ns_total % 1'000'000'000;
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder: -1 ns
  // gives secs 0 and ns -1, turned here into secs -1 and ns 999999999, or 23:59:59.999999999 on
  // 1969-12-31.
  if (ns < 0) {
    ns += 1'000'000'000;
    --secs;
  }
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (ns != 0) {
    if (ns % 1'000'000 == 0) {
      n += std::snprintf(buf + n, sizeof buf - n, ".%03lld", static_cast<long long>(ns / 1'000'000));
    } else if (ns % 1'000 == 0) {
      n += std::snprintf(buf + n, sizeof buf - n, ".%06lld", static_cast<long long>(ns / 1'000));
    } else {
      n += std::snprintf(buf + n, sizeof buf - n, ".%09lld", static_cast<long long>(ns));
    }
  }
  std::snprintf(buf + n, sizeof buf - n, "+00:00");
  return buf;
}

std::string rfc3339_now() { return format_rfc3339(system_clock::now()); }

std::int64_t unix_millis_now() { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); }

std::optional<system_clock::time_point> parse_rfc3339(std::string_view s) {
  auto digits = [&](std::size_t pos, std::size_t count, int& out) {
    if (pos + count > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  // The length test comes before the fixed indexes, so short text is refused before s[4] is read.
  int y, mo, d, h, mi, se;
  if (!digits(0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' || !digits(8, 2, d) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(11, 2, h) || s[13] != ':' || !digits(14, 2, mi) ||
      s[16] != ':' || !digits(17, 2, se)) {
    return std::nullopt;
  }
  // Second 60 (a leap second) is accepted and rolls into the next minute in the sum below.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  std::size_t pos = 19;
  std::int64_t ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are consumed but dropped: the fraction is cut, not rounded, and ns
      // cannot overflow.
      if (count < 9) ns = ns * 10 + (s[pos] - '0');
      ++count, ++pos;
    }
    if (count == 0) return std::nullopt;
    // Scales to nanoseconds: ".25" gives ns 25 and count 2, then seven tens make 250000000.
    for (int k = count; k < 9; ++k) ns *= 10;
  }
  int offset_min = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(pos + 4, 2, om)) {
      return std::nullopt;
    }
    offset_min = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Refuses days the month lacks, such as 30 February, which passed the range check above.
  if (!ymd.ok()) return std::nullopt;
  const auto days = sys_days{ymd};
  // Local time runs ahead of UTC by the offset, hence the subtraction: 10:00+02:00 becomes 08:00
  // UTC.
  auto tp = system_clock::time_point{duration_cast<system_clock::duration>(
      days.time_since_epoch() + hours{h} + minutes{mi} + seconds{se} - minutes{offset_min} + nanoseconds{ns})};
  return tp;
}

}  // namespace tessaly::common
