/*
 * Table-driven tests of the conversions. Each assertion carries its input, or the expected quoted
 * form, in its failure text, and the s literal lets a case hold an embedded NUL byte.
 */
#include "optparse/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace optparse {
namespace {

using std::string_literals::operator""s;

struct Number {
  std::string text;
  std::int64_t value;
};

TEST(ParseInteger, ReadsDecimalHexadecimalAndOctal) {
  // The long octal case has 63 one-bits, the largest value that fits. The minimum values pass only
  // because a negative sign raises the limit by one.
  const Number cases[] = {
      {"0", 0},
      {"7", 7},
      {"+7", 7},
      {"-7", -7},
      {"-0", 0},
      {"00", 0},
      {"010", 8},
      {"0777", 511},
      {"0x50", 80},
      {"0X1F", 31},
      {"0xff", 255},
      {"-0x10", -16},
      {"+0x10", 16},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7fffffffffffffff", INT64_MAX},
      {"-0x8000000000000000", INT64_MIN},
      {"0777777777777777777777", INT64_MAX},
  };
  for (const Number& c : cases) {
    const base::Result<std::int64_t> result = parseInteger(c.text);
    ASSERT_TRUE(result.ok()) << c.text << ": " << result.message();
    EXPECT_EQ(result.value(), c.value) << c.text;
  }
}

TEST(ParseInteger, RefusesOtherSyntax) {
  // "08" and "09" fail because a leading zero selects octal. Whitespace is never trimmed, a sign
  // may appear only once, and "1\0"s keeps its NUL byte, which a plain C string would drop.
  const std::string texts[] = {"",    "+",     "-",   "0x",       "08",   "09",   "1.5", " 1",
                               "1 ",  "1_000", "0b1", "0o7",      "abc",  "0x1g", "--1", "+-1",
                               "1e3", "0x-1",  "1,0", "\xd9\xa1", "1\0"s, "x10",  "0x 1"};
  for (const std::string& text : texts) {
    const base::Result<std::int64_t> result = parseInteger(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.message(), "not a valid number: " + text);
  }
}

TEST(ParseInteger, RefusesNumbersBeyondSixtyFourBits) {
  // These values are past the signed limit or past 64 bits. The thousand-digit case checks that
  // the overflow test stops accumulation instead of letting it wrap.
  const std::string texts[] = {"9223372036854775808",     "-9223372036854775809",
                               "99999999999999999999",    "18446744073709551616",
                               "0x8000000000000000",      "0x10000000000000000",
                               "01000000000000000000000", std::string(1000, '1')};
  for (const std::string& text : texts) {
    const base::Result<std::int64_t> result = parseInteger(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.message(), "value out of range: " + text);
  }
}

TEST(ParseBool, KnowsTheBooleanWordsInAnyCase) {
  // The empty word counts as true. The lowercasing makes any mix of case match.
  for (const char* word : {"", "1", "t", "T", "true", "TRUE", "True", "on", "ON", "oN"}) {
    EXPECT_EQ(parseBool(word), true) << word;
  }
  for (const char* word : {"0", "f", "F", "false", "FALSE", "off", "Off"}) {
    EXPECT_EQ(parseBool(word), false) << word;
  }
  // Near misses, extra letters and surrounding spaces are all refused, which shows that whole
  // words must match exactly.
  for (const char* word : {"yes", "no", "2", " true", "true ", "of", "onn", "tru", "y"}) {
    EXPECT_EQ(parseBool(word), std::nullopt) << word;
  }
}

struct Quoted {
  std::string text;
  std::string quoted;
};

TEST(Quote, EscapesWhatCannotBePrinted) {
  // The cases cover four behaviours: printable multi-byte characters stay raw, unprintable code
  // points are escaped with a width chosen by their size, controls and the quote and backslash get
  // short escapes, and every malformed sequence becomes one \x escape per byte.
  const Quoted cases[] = {
      {"yes", R"("yes")"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\0\x01\x1f"s, R"("\x00\x01\x1f")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xc2\x80", R"("\u0080")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\xae", R"("\u202e")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xff", R"("\xff")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"a\xe2\x82z", R"("a\xe2\x82z")"},
  };
  // The expected quoted form serves as the failure label because the input may hold controls that
  // would garble the output.
  for (const Quoted& c : cases) EXPECT_EQ(quote(c.text), c.quoted) << c.quoted;
}

TEST(Utf8Length, MeasuresOneWellFormedCharacter) {
  EXPECT_EQ(utf8Length(""), 0u);
  // Only the first character is measured, so "ab" gives 1.
  EXPECT_EQ(utf8Length("ab"), 1u);
  EXPECT_EQ(utf8Length("\xc3\xa9x"), 2u);
  EXPECT_EQ(utf8Length("\xe2\x82\xac"), 3u);
  EXPECT_EQ(utf8Length("\xf0\x9f\x98\x80"), 4u);
  // A truncated lead byte and a lone continuation byte are both malformed and give 0.
  EXPECT_EQ(utf8Length("\xc3"), 0u);
  EXPECT_EQ(utf8Length("\x80"), 0u);
}

}  // namespace
}  // namespace optparse
