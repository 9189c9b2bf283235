#include "checkplugin/threshold.h"

#include <string>

#include "base/decimal.h"
#include "base/text.h"

namespace checkplugin {
namespace {

constexpr std::string_view kTrimmed = " \n\r";

// Reads `text` as one number; a failure names the `which` ("lower" or
// "upper") limit.
base::Result<double> readBound(std::string_view text, std::string_view which) {
  base::Result<double> number = base::readDecimal(text);
  if (number.ok()) return number;
  return base::Error{"failed to parse " + std::string(which) + " limit: " + number.message()};
}

}  // namespace

base::Result<ThresholdRange> parseThreshold(std::string_view text) {
  text = base::trimmed(text, kTrimmed);
  // Nothing to read is a bad upper limit, not a range from 0 to infinity.
  if (text.empty()) return readBound(text, "upper").error();
  ThresholdRange range;
  if (text.front() == '@') {
    range.inverted = true;
    text.remove_prefix(1);
  }
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    // "~" counts by itself: whatever stands between it and the colon is not read.
    if (text.front() == '~') {
      range.start = -std::numeric_limits<double>::infinity();
    } else {
      base::Result<double> start = readBound(text.substr(0, colon), "lower");
      if (!start.ok()) return start.error();
      range.start = start.value();
    }
    text.remove_prefix(colon + 1);
  }
  if (!text.empty()) {
    base::Result<double> end = readBound(text, "upper");
    if (!end.ok()) return end.error();
    range.end = end.value();
  }
  if (range.end < range.start) return base::Error{"Invalid range definition. min <= max violated!"};
  return range;
}

bool isAlert(const ThresholdRange& range, double value) {
  bool outside = value > range.end || value < range.start;
  return range.inverted ? !outside : outside;
}

}  // namespace checkplugin
