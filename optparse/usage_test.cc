/*
 * Tests the usage screen. Its summary line puts value-less letters in one bracket and each value
 * option in its own. Below that comes one line per option, sorted by letter regardless of case,
 * with help aligned in a column and long help wrapped or split.
 */
#include <gtest/gtest.h>

#include <string>

#include "optparse/optparse.h"

namespace optparse {
namespace {

// Counters join the flag bracket, and an option with no parameter name shows "value". "-o,
// --output=value" is over seventeen characters, so the column is 12 from "-j, --jobs=N" and help
// starts 1 + 12 + 2 = 15 in.
TEST(Usage, ListsOptionsSortedWithTheirHelp) {
  OptionSet options;
  options.addText("output", 'o', "", "Write here");
  options.addCounter("quiet", 'q', "Less output", "LEVEL");
  options.addFlag("all", 'a', "Everything");
  options.addInteger("jobs", 'j', 1, "Parallel jobs", "N");
  options.addText("configuration-file", 'C', "", "Read settings", "FILE");
  EXPECT_EQ(options.usage("p"),
            "Usage: p [-aq] [-C FILE] [-j N] [-o value] [parameters ...]\n"
            " -a, --all     Everything\n"
            " -C, --configuration-file=FILE\n"
            "               Read settings\n"
            " -j, --jobs=N  Parallel jobs\n"
            " -o, --output=value\n"
            "               Write here\n"
            " -q, --quiet   Less output\n");
}

// The counter's LEVEL appears nowhere. The column is 15 from "-f, --file=PATH", so "-d, --debug"
// gets 6 spaces.
TEST(Usage, ShowsParameterNamesOnlyForValues) {
  OptionSet options;
  options.addText("file", 'f', "", "Input", "PATH");
  options.addCounter("debug", 'd', "More output", "LEVEL");
  EXPECT_EQ(options.usage("p"),
            "Usage: p [-d] [-f PATH] [parameters ...]\n"
            " -d, --debug      More output\n"
            " -f, --file=PATH  Input\n");
}

TEST(Usage, LeavesOutTheFlagItemWithoutFlags) {
  OptionSet options;
  options.addInteger("n", 'n', 0, "Count");
  EXPECT_EQ(options.usage("p"),
            "Usage: p [-n value] [parameters ...]\n"
            " -n, --n=value  Count\n");
}

// A 22-character name leaves the column at four, so help goes underneath, indented 4 + 3 = 7.
TEST(Usage, ColumnIsNeverNarrowerThanFour) {
  EXPECT_EQ(OptionSet().usage("p"), "Usage: p [parameters ...]\n");
  OptionSet options;
  options.addFlag("verylongflagname", 'a', "First");
  EXPECT_EQ(options.usage("p"),
            "Usage: p [-a] [parameters ...]\n"
            " -a, --verylongflagname\n"
            "       First\n");
}

// The keys A+a and a+A both lower to "aa", and exact comparison puts "Aa" first. "bc" sorts before
// "bx".
TEST(Usage, SortsWithoutRegardToCaseThenExactly) {
  OptionSet options;
  options.addFlag("x", 'b');
  options.addFlag("c", 'B');
  options.addFlag("A", 'a');
  options.addFlag("a", 'A');
  EXPECT_EQ(options.usage("p"),
            "Usage: p [-AaBb] [parameters ...]\n"
            " -A, --a\n"
            " -a, --A\n"
            " -B, --c\n"
            " -b, --x\n");
}

// Whitespace-only help prints nothing. Other help is trimmed at its ends only, then split at every
// break, keeping the blank line.
TEST(Usage, TrimsHelpAndSplitsItAtLineBreaks) {
  OptionSet options;
  options.addFlag("blank", 'b', "  \t\n ");
  options.addFlag("lines", 'l', "  first\nsecond\n\nfourth  ");
  EXPECT_EQ(options.usage("p"),
            "Usage: p [-bl] [parameters ...]\n"
            " -b, --blank\n"
            " -l, --lines  first\n"
            "              second\n"
            "              \n"
            "              fourth\n");
}

// A word of 58 plus " a" fills exactly 60, so b moves down. The 70-character word stands alone,
// and the doubled spaces around it vanish.
TEST(Usage, WrapsLongHelpAtSixtyCharacters) {
  const std::string sixty(60, 'x');
  const std::string word58(58, 'y');
  const std::string huge(70, 'z');
  OptionSet options;
  options.addFlag("exact", 'e', sixty + " " + sixty);
  options.addFlag("fill", 'f', word58 + " a b");
  options.addFlag("huge", 'g', "a  " + huge + "  b c");
  EXPECT_EQ(options.usage("p"),
            "Usage: p [-efg] [parameters ...]\n"
            " -e, --exact  " +
                sixty + "\n" + "              " + sixty + "\n" + " -f, --fill   " + word58 +
                " a\n" + "              b\n" + " -g, --huge   a\n" + "              " + huge +
                "\n" + "              b c\n");
}

// The column is exactly 17 from -b, so -a's help is indented 17 + 3 = 20.
TEST(Usage, ColumnSkipsUsageNamesLongerThanSeventeen) {
  OptionSet options;
  options.addText("abcdefg", 'a', "", "Seventeen wide");  // "-a, --abcdefg=value": 19
  options.addText("abcde", 'b', "", "Fifteen wide");      // "-b, --abcde=value": 17
  options.addFlag("c", 'c', "Short");
  EXPECT_EQ(options.usage("p"),
            "Usage: p [-c] [-a value] [-b value] [parameters ...]\n"
            " -a, --abcdefg=value\n"
            "                    Seventeen wide\n"
            " -b, --abcde=value  Fifteen wide\n"
            " -c, --c            Short\n");
}

}  // namespace
}  // namespace optparse
