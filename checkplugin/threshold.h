// Threshold ranges in the range format of check plugins: "[@]start:end",
// where "~" as start means minus infinity and a leading "@" alerts inside
// the range instead of outside it.
#pragma once

#include <limits>
#include <string_view>

#include "base/result.h"

namespace checkplugin {

// Both bounds belong to the range. A range made directly from two bounds
// is not validated.
struct ThresholdRange {
  double start = 0;
  double end = std::numeric_limits<double>::infinity();
  bool inverted = false;
};

// Reads a range text after trimming spaces, line feeds and carriage returns
// from both ends. Forms: "10" (0 to 10), "10:" (10 to +inf), "~:10" (-inf to
// 10), "10:20", each optionally after "@". Numbers take base::readDecimal's
// syntax, so "inf" and "nan" are numbers too. Fails with
//   "failed to parse lower limit: <why>" for a bad text before the colon,
//   "failed to parse upper limit: <why>" for a bad text after it, or an
//       empty text,
//   "Invalid range definition. min <= max violated!" when end < start.
base::Result<ThresholdRange> parseThreshold(std::string_view text);

// Returns true iff `value` calls for an alert: for a plain range, iff it is
// below start or above end; for an inverted range, iff it is neither. Every
// comparison with NaN is false.
bool isAlert(const ThresholdRange& range, double value);

}  // namespace checkplugin
