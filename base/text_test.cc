#include "base/text.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Text, LowersOnlyAsciiLetters) {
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
  EXPECT_EQ(trimmed("\t10 ", " "), "\t10");
  EXPECT_EQ(trimmed("   ", " "), "");
  EXPECT_EQ(trimmed("", " "), "");
}

}  // namespace
}  // namespace base
