// Reading decimal numbers in the one syntax that threshold texts and device
// documents share.
#pragma once

#include <string_view>

#include "base/result.h"

namespace base {

// Reads all of `text` as one number:
//   - an optional "+" or "-", digits with at most one "." among them and at
//     least one digit, then optionally "e" or "E", an optional sign and at
//     least one digit;
//   - or "inf" or "infinity" with an optional sign, or "nan" without one, in
//     any letter case.
// Nothing else is accepted: no white space, no hexadecimal, no separators.
// The value is rounded to the nearest double; one too small gives 0 or a
// subnormal. Fails with
//   "invalid syntax" for a text that is not a number of this syntax,
//   "value out of range" for a magnitude too large for a double.
Result<double> readDecimal(std::string_view text);

}  // namespace base
