/*
 * Tests parseThreshold and isAlert against texts in the plugin range format. It covers the
 * accepted forms, trimming, the exact error for each kind of bad text, and which values alert for
 * plain, inverted, NaN-bounded and unvalidated ranges.
 */
#include "checkplugin/threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace checkplugin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal, counting NaN as equal to NaN.
bool sameBound(double a, double b) {
  // NaN never compares equal to itself, so a NaN bound would otherwise never match its expected
  // value.
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

struct Parsed {
  std::string text;
  double start;
  double end;
  bool inverted;
};

// "@" alone is the default range, 0 to infinity, inverted. After "~", text up to the colon is
// skipped. A NaN end passes the order check because end < start is false. "1e-400" underflows to 0
// and is accepted.
TEST(ParseThreshold, ReadsTheRangeForms) {
  const Parsed cases[] = {
      {"10", 0, 10, false},
      {"10:", 10, kInf, false},
      {"~:10", -kInf, 10, false},
      {"10:20", 10, 20, false},
      {"@10:20", 10, 20, true},
      {"@10", 0, 10, true},
      {"@", 0, kInf, true},
      {"~:", -kInf, kInf, false},
      {"@~:", -kInf, kInf, true},
      {"5:5", 5, 5, false},
      {"-5:-1", -5, -1, false},
      {"1e1:2E1", 10, 20, false},
      {"+1.5:.5e1", 1.5, 5, false},
      {"~5:10", -kInf, 10, false},  // nothing between "~" and the colon is read
      {"~junk:10", -kInf, 10, false},
      {"nan", 0, kNaN, false},
      {"@nan", 0, kNaN, true},
      {"nan:5", kNaN, 5, false},
      {"inf", 0, kInf, false},
      {"INFINITY", 0, kInf, false},
      {"~:-inf", -kInf, -kInf, false},
      {"1e-400", 0, 0, false},
      {" 10:20\n", 10, 20, false},
      {"\r\n 10 \r\n", 0, 10, false},
      {" @10:20 ", 10, 20, true},
  };
  for (const Parsed& c : cases) {
    base::Result<ThresholdRange> r = parseThreshold(c.text);
    ASSERT_TRUE(r.ok()) << "'" << c.text << "': " << r.message();
    EXPECT_TRUE(sameBound(r.value().start, c.start)) << c.text << " start " << r.value().start;
    EXPECT_TRUE(sameBound(r.value().end, c.end)) << c.text << " end " << r.value().end;
    EXPECT_EQ(r.value().inverted, c.inverted) << c.text;
  }
}

struct Refused {
  std::string text;
  std::string error;
};

// An empty text before the colon fails as a lower limit. "-5" means 0 to -5, so it breaks the
// order rule, and "@" does not lift that check. "1:2:3" hands "2:3" to the upper-limit reader.
// Tabs are not trimmed, so they fail as bad syntax.
TEST(ParseThreshold, RefusesBadTextsWithTheirErrors) {
  const std::string lower = "failed to parse lower limit: invalid syntax";
  const std::string upper = "failed to parse upper limit: invalid syntax";
  const std::string order = "Invalid range definition. min <= max violated!";
  const Refused cases[] = {
      {":10", lower},
      {"abc:10", lower},
      {"10 :20", lower},
      {"\t10:20", lower},  // only spaces, line feeds and carriage returns are trimmed
      {"1e400:", "failed to parse lower limit: value out of range"},
      {"~", upper},
      {"10:abc", upper},
      {"1:2:3", upper},
      {"@ 10", upper},
      {"10:20 x", upper},
      {"\t10", upper},
      {"@@10", upper},
      {"-nan", upper},
      {"nan(1)", upper},
      {"0x10", upper},
      {"1_000", upper},
      {"1e400", "failed to parse upper limit: value out of range"},
      {"20:10", order},
      {"-5", order},
      {"-inf", order},
      {"@-1", order},
  };
  for (const Refused& c : cases) {
    base::Result<ThresholdRange> r = parseThreshold(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), c.error) << c.text;
  }
}

TEST(ParseThreshold, EmptyTextIsAnOrdinaryUpperLimitError) {
  // Text that trims to nothing gets the same message as any bad upper limit.
  for (std::string text : {"", " ", "\n", "\r\n", "  \r \n "}) {
    base::Result<ThresholdRange> r = parseThreshold(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "failed to parse upper limit: invalid syntax");
  }
}

struct Alert {
  std::string text;
  double value;
  bool alerts;
};

// Both bounds are inclusive. A NaN value never alerts on a plain range and always alerts on an
// inverted one. With a NaN end, value > end is always false, so only values below 0 alert.
TEST(IsAlert, FollowsTheParsedRange) {
  const Alert cases[] = {
      {"10", -0.5, true},      {"10", 0, false},         {"10", 10, false},
      {"10", 10.5, true},      {"10:", 9.99, true},      {"10:", kInf, false},
      {"~:10", -kInf, false},  {"~:10", 11, true},       {"10:20", 10, false},
      {"10:20", 20, false},    {"10:20", 20.01, true},   {"@10:20", 10, true},
      {"@10:20", 20, true},    {"@10:20", 9, false},     {"@10:20", 21, false},
      {"@", 0, true},          {"@", 1e300, true},       {"@", -0.1, false},
      {"~:", -kInf, false},    {"~:", kInf, false},      {"~:", kNaN, false},
      {"@~:", -kInf, true},    {"@~:", kNaN, true},      {"5:5", 5, false},
      {"5:5", 5.0001, true},   {"inf", kInf, false},     {"10", kNaN, false},
      {"@10", kNaN, true},     {"nan", -1, true},        {"nan", 1e300, false},
      {"nan", kInf, false},    {"@nan", 0, true},        {"@nan", kNaN, true},
      {"@nan", -1, false},     {"~:-inf", -kInf, false}, {"~:-inf", -1e308, true},
      {"~:-inf", kNaN, false},
  };
  for (const Alert& c : cases) {
    base::Result<ThresholdRange> r = parseThreshold(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(isAlert(r.value(), c.value), c.alerts) << c.text << " with " << c.value;
  }
}

// With start 20 above end 10, every number is either above 10 or below 20, so every number counts
// as outside. NaN fails both comparisons, so it counts as inside.
TEST(IsAlert, RangeMadeWithStartAboveEndPutsEveryNumberOutside) {
  const ThresholdRange plain{20, 10, false};
  const ThresholdRange inverted{20, 10, true};
  for (double value : {-kInf, 0.0, 10.0, 15.0, 20.0, kInf}) {
    EXPECT_TRUE(isAlert(plain, value)) << value;
    EXPECT_FALSE(isAlert(inverted, value)) << value;
  }
  EXPECT_FALSE(isAlert(plain, kNaN));
  EXPECT_TRUE(isAlert(inverted, kNaN));
}

}  // namespace
}  // namespace checkplugin
