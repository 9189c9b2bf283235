#include "checkplugin/threshold.h"

#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/text.h"

namespace checkplugin {
namespace {

constexpr std::string_view kTrimmed = " \n\r";

base::Error limitError(std::string_view which, base::DecimalError error) {
  return base::Error{"failed to parse " + std::string(which) + " limit: " + base::describe(error)};
}

// Reads `text` as one number into `bound`; on failure returns the error for
// the `which` ("lower" or "upper") limit and leaves `bound` alone.
std::optional<base::Error> readBound(std::string_view text, std::string_view which, double& bound) {
  base::DecimalResult number = base::readDecimal(text);
  if (!number.ok) return limitError(which, number.error);
  bound = number.value;
  return std::nullopt;
}

}  // namespace

base::Result<ThresholdRange> parseThreshold(std::string_view text) {
  text = base::trimmed(text, kTrimmed);
  // Nothing to read is a bad upper limit, not a range from 0 to infinity.
  if (text.empty()) return limitError("upper", base::DecimalError::kSyntax);
  ThresholdRange range;
  if (text.front() == '@') {
    range.inverted = true;
    text.remove_prefix(1);
  }
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    // "~" counts by itself: whatever stands between it and the colon is not read.
    if (text.front() == '~') {
      range.start = -std::numeric_limits<double>::infinity();
    } else if (auto error = readBound(text.substr(0, colon), "lower", range.start)) {
      return *error;
    }
    text.remove_prefix(colon + 1);
  }
  if (!text.empty()) {
    if (auto error = readBound(text, "upper", range.end)) return *error;
  }
  if (range.end < range.start) return base::Error{"Invalid range definition. min <= max violated!"};
  return range;
}

bool isAlert(const ThresholdRange& range, double value) {
  bool outside = value > range.end || value < range.start;
  return range.inverted ? !outside : outside;
}

}  // namespace checkplugin
