/*
 * Tests readDecimal on texts it must accept with their exact values, on texts it must refuse as
 * "invalid syntax", on magnitudes too large for a double, and on the sign of a value that rounds
 * to zero.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace base {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Accepted {
  std::string text;
  double value;
};

TEST(ReadDecimal, AcceptsTheNumberSyntax) {
  // Values are compared with ==, which holds because each expected literal is rounded to the
  // nearest double just as the parsed text is; "1e-400" reads as 0 instead of failing.
  const Accepted cases[] = {
      {"10", 10},
      {"+10", 10},
      {"-5", -5},
      {"1.5", 1.5},
      {".5", 0.5},
      {"5.", 5},
      {"-.5", -0.5},
      {"1e1", 10},
      {"2E1", 20},
      {"1e+2", 100},
      {"1e-2", 0.01},
      {"007", 7},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"+INF", kInf},
      {"1e-400", 0},
      {"4.9e-324", 4.9e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& c : cases) {
    Result<double> r = readDecimal(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value(), c.value) << c.text;
  }
}

TEST(ReadDecimal, NanHasNoSign) {
  // valueOr(0) turns a failure into 0, which isnan rejects, so each check also requires success.
  EXPECT_TRUE(std::isnan(readDecimal("nan").valueOr(0)));
  EXPECT_TRUE(std::isnan(readDecimal("NaN").valueOr(0)));
  EXPECT_FALSE(readDecimal("-nan").ok());
  EXPECT_FALSE(readDecimal("+nan").ok());
}

TEST(ReadDecimal, RefusesEverythingElse) {
  using std::string_literals::operator""s;
  // The "s" suffix keeps the final NUL byte in "1\0"; a plain literal would end before it and test
  // only "1".
  const std::string texts[] = {"",        " 1",   "1 ",    "+",   "-",     ".",     "e5",
                               "1e",      "1e+",  "1.2.3", "1,5", "0x10",  "1_000", "nan(1)",
                               "infinit", "inff", "--1",   "+-1", "1e5.0", "\t1",   "1\0"s};
  for (const std::string& text : texts) {
    Result<double> r = readDecimal(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.message(), "invalid syntax") << text;
  }
}

TEST(ReadDecimal, TooLargeIsOutOfRange) {
  // The last text's exponent overflows any integer type, yet it is still reported as out of range.
  for (std::string text : {"1e400", "-1e400", "2e308", "-1e99999999999999999999"}) {
    Result<double> r = readDecimal(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.message(), "value out of range") << text;
  }
}

TEST(ReadDecimal, TooSmallKeepsItsSign) {
  // The underflowed value is -0, which equals 0, so only signbit shows that the minus sign
  // survived.
  Result<double> r = readDecimal("-1e-400");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 0);
  EXPECT_TRUE(std::signbit(r.value()));
}

}  // namespace
}  // namespace base
