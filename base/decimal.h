// Reading decimal numbers in the one syntax that threshold texts and device
// documents share.
#pragma once

#include <string_view>

namespace base {

enum class DecimalError {
  kSyntax,      // the text is not a number of the syntax below
  kOutOfRange,  // a number whose magnitude is too large for a double
};

struct DecimalResult {
  double value = 0;
  bool ok = false;
  DecimalError error = DecimalError::kSyntax;  // meaningful iff !ok
};

// Reads all of `text` as one number:
//   - an optional "+" or "-", digits with at most one "." among them and at
//     least one digit, then optionally "e" or "E", an optional sign and at
//     least one digit;
//   - or "inf" or "infinity" with an optional sign, or "nan" without one, in
//     any letter case.
// Nothing else is accepted: no white space, no hexadecimal, no separators.
// The value is rounded to the nearest double; a magnitude too large for a
// double fails with kOutOfRange, one too small gives 0 or a subnormal.
DecimalResult readDecimal(std::string_view text);

// Describes `error` for `text` in a short sentence.
const char* describe(DecimalError error);

}  // namespace base
