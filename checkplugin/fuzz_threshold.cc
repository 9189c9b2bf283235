// Feeds arbitrary texts to the threshold parser and tests every range it
// accepts against what a range must be, whatever text it came from.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "checkplugin/threshold.h"

namespace {

using checkplugin::isAlert;
using checkplugin::ThresholdRange;

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameRange(const ThresholdRange& a, const ThresholdRange& b) {
  return sameBits(a.start, b.start) && sameBits(a.end, b.end) && a.inverted == b.inverted;
}

// Both bounds belong to the range, and inverting a range swaps alert and
// no alert for every number.
void checkAlerts(const ThresholdRange& range) {
  ThresholdRange inverted = range;
  inverted.inverted = !range.inverted;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double probes[] = {range.start,
                           range.end,
                           std::nextafter(range.start, -kInf),
                           std::nextafter(range.end, kInf),
                           0.0,
                           -kInf,
                           kInf};
  for (double value : probes) {
    if (std::isnan(value)) continue;
    if (isAlert(range, value) == isAlert(inverted, value)) std::abort();
  }
  ThresholdRange plain = range;
  plain.inverted = false;
  if (isAlert(plain, range.start) || isAlert(plain, range.end)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = checkplugin::parseThreshold(text);
  // Spaces and line ends around a text change nothing.
  const auto padded = checkplugin::parseThreshold(" \n" + std::string(text) + "\r ");
  if (parsed.ok() != padded.ok()) std::abort();
  if (!parsed.ok()) {
    if (parsed.message() != padded.message() || parsed.message().empty()) std::abort();
    return 0;
  }
  const ThresholdRange& range = parsed.value();
  if (!sameRange(range, padded.value())) std::abort();
  if (range.end < range.start) std::abort();  // refused with its own message
  checkAlerts(range);
  return 0;
}
