/*
 * Tests the text helpers on ASCII and multibyte input: only A-Z change case, trimming removes only
 * the given bytes, and UTF-8 cuts fall on character boundaries.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(Text, LowersOnlyAsciiLetters) {
  // The two non-ASCII bytes stay unchanged while the Z after them is lowered.
  EXPECT_EQ(asciiLower("MB Kb %\xC3\x84Z"), "mb kb %\xC3\x84z");
}

TEST(Text, ComparesIgnoringTheCaseOfAsciiLetters) {
  EXPECT_TRUE(equalsIgnoringCase("UTF-8", "utf-8"));
  EXPECT_TRUE(equalsIgnoringCase("", ""));
  EXPECT_FALSE(equalsIgnoringCase("utf-8", "utf-80"));
  EXPECT_FALSE(equalsIgnoringCase("\xC3\x84", "\xC3\xA4"));  // not ASCII: compared as it stands
}

TEST(Text, TrimsOnlyTheGivenCharactersAtTheEnds) {
  EXPECT_EQ(trimmed(" \n10 : 20\r ", " \n\r"), "10 : 20");
  // The tab is not in the trim set, so it stays although it is white space.
  EXPECT_EQ(trimmed("\t10 ", " "), "\t10");
  EXPECT_EQ(trimmed("   ", " "), "");
  EXPECT_EQ(trimmed("", " "), "");
}

TEST(Text, CutsUtf8NeverInsideACharacter) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string clef = "\xF0\x9D\x84\x9E";  // four bytes
  struct Case {
    std::string text;
    std::size_t limit;
    std::string prefix;
  };
  // Two three-byte characters cut to 5: bytes 5 and 4 are continuation bytes and byte 3 starts a
  // character, so one character remains.
  const Case cases[] = {
      {"abc", 5, "abc"},      {"abc", 3, "abc"},
      {"abc", 2, "ab"},       {"abc", 0, ""},
      {"a" + euro, 3, "a"},   {"a" + euro, 4, "a" + euro},
      {euro + euro, 3, euro}, {euro + euro, 5, euro},
      {"ab" + clef, 5, "ab"}, {"\xC3\xA9" + clef, 2, "\xC3\xA9"},
      {euro, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8Prefix(c.text, c.limit), c.prefix) << c.text << " cut to " << c.limit;
  }
}

}  // namespace
}  // namespace base
