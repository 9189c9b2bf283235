#include <gtest/gtest.h>

#include <string>

#include "optparse/optparse.h"

namespace optparse {
namespace {

TEST(Usage, ListsOptionsSortedWithTheirHelp) {
  OptionSet options;
  options.addText("hostname", 'H', "", "Hostname");
  options.addInteger("port", 'P', 80, "HTTP Port");
  options.addCounter("verbose", 'v', "1", "Verbosity level");
  options.addFlag("help", 'h', "Print help screen");
  options.addFlag("version", 'V', "Print version");
  options.addText("critical", 'c', "Critical threshold");
  options.addText("warning", 'w', "Warning threshold");
  options.addInteger("sensor", 's', 0, "Sensor ID");
  EXPECT_EQ(options.usage("check_tevra"),
            "Usage: check_tevra [-hvV] [-c value] [-H value] [-P value] [-s value] [-w value] "
            "[parameters ...]\n"
            " -c, --critical=value\n"
            " -h, --help        Print help screen\n"
            " -H, --hostname=value\n"
            "                   Hostname\n"
            " -P, --port=value  HTTP Port\n"
            " -s, --sensor=value\n"
            "                   Sensor ID\n"
            " -v, --verbose     1\n"
            " -V, --version     Print version\n"
            " -w, --warning=value\n");
}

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

TEST(Usage, ColumnIsNeverNarrowerThanFour) {
  EXPECT_EQ(OptionSet().usage("p"), "Usage: p [parameters ...]\n");
  OptionSet options;
  options.addFlag("verylongflagname", 'a', "First");
  EXPECT_EQ(options.usage("p"),
            "Usage: p [-a] [parameters ...]\n"
            " -a, --verylongflagname\n"
            "       First\n");
}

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
