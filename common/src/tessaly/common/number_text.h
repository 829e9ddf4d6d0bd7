#pragma once
// Decimal texts of doubles, for every place that shows one (JSON texts, error texts, sentences):
// the shortest digits that read back to the same double, written out in positional form, never
// with an exponent. 1e300 is a 1 and 300 zeros, 1e-7 is 0.0000001, 2^64 is 18446744073709552000.

#include <string>

namespace tessaly::common {

// keep_point: a whole number keeps ".0" ("50.0", "-0.0"), as a JSON floating-point number or a
// floating-point error text shows it; otherwise it has no point ("50"). A value that is not finite
// is written "NaN", "inf" or "-inf" (JSON texts write null instead and never call this with one).
void append_decimal_text(std::string& out, double value, bool keep_point);
std::string decimal_text(double value, bool keep_point);

}  // namespace tessaly::common
