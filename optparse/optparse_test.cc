/*
 * Tests OptionSet parsing and definition against one shared set of six options built by
 * sampleOptions. Each accepted argument list is parsed into a fresh set, and describe flattens the
 * result into one comparable line of values and set letters. Each refused list must fail with
 * exactly the expected message. Further tests cover huge arguments, counter saturation, refused
 * definitions and case-sensitive names.
 */
#include "optparse/optparse.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace optparse {
namespace {

using Args = std::vector<std::string>;

// As the none state below shows, -H defaults to empty, -P to 80 and -c to the text "Critical
// threshold", while the counter and both flags start at 0.
OptionSet sampleOptions() {
  OptionSet options;
  options.addText("hostname", 'H', "", "Hostname");
  options.addInteger("port", 'P', 80, "HTTP Port");
  options.addCounter("verbose", 'v', "1", "Verbosity level");
  options.addFlag("help", 'h', "Print help screen");
  options.addFlag("version", 'V', "Print version");
  options.addText("critical", 'c', "Critical threshold");
  return options;
}

// Every value and which options are set, in one line to compare.
std::string describe(const OptionSet& options) {
  std::string set;
  // Set letters are listed in this fixed order, not the order given, so "-Vh" expects set=hV.
  for (char letter : std::string("HPvhVc")) {
    if (options.isSet(letter)) set += letter;
  }
  return "H=" + options.text('H') + " P=" + std::to_string(options.integer('P')) +
         " v=" + std::to_string(options.integer('v')) + " h=" + std::to_string(options.flag('h')) +
         " V=" + std::to_string(options.flag('V')) + " c=" + options.text('c') + " set=" + set;
}

// An argument list that parse must accept, and the describe line it must leave behind.
struct Accepted {
  Args args;
  std::string state;
};

TEST(OptionSetParse, ReadsTheSyntax) {
  // Every default is untouched here, which is also the state expected when parsing stops at the
  // very first argument.
  const std::string none = "H= P=80 v=0 h=0 V=0 c=Critical threshold set=";
  // A short option keeps everything after its letter, so "-Hhost" gives host but "-H=host" gives
  // "=host". A long option, or its letter after "--", takes "=value" or the next argument,
  // whatever that looks like. Numbers take C prefixes: "0x50" is 80 and "-P010" is 8. A counter
  // given a value is set to it; each bare use or empty value adds one, so "--verbose=5 -v" is 6.
  // "--help=off" marks h set yet false, and later values replace earlier ones.
  const Accepted cases[] = {
      {{}, none},
      {{"-H", "host"}, "H=host P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"-Hhost"}, "H=host P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"-H=host"}, "H==host P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"--H=host"}, "H=host P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"--hostname=host"}, "H=host P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"--hostname", "host"}, "H=host P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"--hostname=a=b"}, "H=a=b P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"--hostname="}, "H= P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"--hostname", "-P"}, "H=-P P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"-H", "-P", "80"}, "H=-P P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"-H", "--", "x"}, "H=-- P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"-H", ""}, "H= P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"-Hv"}, "H=v P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"-vH", "x"}, "H=x P=80 v=1 h=0 V=0 c=Critical threshold set=Hv"},
      {{"-vvv"}, "H= P=80 v=3 h=0 V=0 c=Critical threshold set=v"},
      {{"--verbose=5", "-v"}, "H= P=80 v=6 h=0 V=0 c=Critical threshold set=v"},
      {{"-v", "--verbose=5"}, "H= P=80 v=5 h=0 V=0 c=Critical threshold set=v"},
      {{"--verbose=", "-v"}, "H= P=80 v=2 h=0 V=0 c=Critical threshold set=v"},
      {{"--verbose=-0x10"}, "H= P=80 v=-16 h=0 V=0 c=Critical threshold set=v"},
      {{"--v", "--verbose"}, "H= P=80 v=2 h=0 V=0 c=Critical threshold set=v"},
      {{"--h"}, "H= P=80 v=0 h=1 V=0 c=Critical threshold set=h"},
      {{"-Vh"}, "H= P=80 v=0 h=1 V=1 c=Critical threshold set=hV"},
      {{"--help=off"}, "H= P=80 v=0 h=0 V=0 c=Critical threshold set=h"},
      {{"--help=ON"}, "H= P=80 v=0 h=1 V=0 c=Critical threshold set=h"},
      {{"--help="}, "H= P=80 v=0 h=1 V=0 c=Critical threshold set=h"},
      {{"--help", "--help=F"}, "H= P=80 v=0 h=0 V=0 c=Critical threshold set=h"},
      {{"--help=false", "-h"}, "H= P=80 v=0 h=1 V=0 c=Critical threshold set=h"},
      {{"-P", "0x50"}, "H= P=80 v=0 h=0 V=0 c=Critical threshold set=P"},
      {{"-P010"}, "H= P=8 v=0 h=0 V=0 c=Critical threshold set=P"},
      {{"-P", "80"}, "H= P=80 v=0 h=0 V=0 c=Critical threshold set=P"},
      {{"-P", "-1"}, "H= P=-1 v=0 h=0 V=0 c=Critical threshold set=P"},
      {{"--port=-1"}, "H= P=-1 v=0 h=0 V=0 c=Critical threshold set=P"},
      {{"--P", "+443"}, "H= P=443 v=0 h=0 V=0 c=Critical threshold set=P"},
      {{"-c", "-5:5"}, "H= P=80 v=0 h=0 V=0 c=-5:5 set=c"},
      {{"-c", ""}, "H= P=80 v=0 h=0 V=0 c= set=c"},
      {{"-c", " 10 "}, "H= P=80 v=0 h=0 V=0 c= 10  set=c"},
      {{"-H", "a", "-H", "b", "-P1", "-P2"}, "H=b P=2 v=0 h=0 V=0 c=Critical threshold set=HP"},
      // The end of option processing: nothing after it is read.
      {{"-H", "x", "extra", "-P", "3"}, "H=x P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"-H", "x", "--", "-P", "3"}, "H=x P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"-H", "x", "-", "-P", "3"}, "H=x P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"-H", "x", "", "-P", "3"}, "H=x P=80 v=0 h=0 V=0 c=Critical threshold set=H"},
      {{"--", "-x"}, none},
      {{"extra", "-x"}, none},
  };
  // A fresh set per case, so no value or set mark carries over from one case to the next.
  for (const Accepted& c : cases) {
    OptionSet options = sampleOptions();
    const base::Status status = options.parse(c.args);
    EXPECT_TRUE(status.ok()) << ::testing::PrintToString(c.args) << ": " << status.message();
    EXPECT_EQ(describe(options), c.state) << ::testing::PrintToString(c.args);
  }
}

// An argument list that parse must refuse, and the exact message its status must carry.
struct Refused {
  Args args;
  std::string error;
};

TEST(OptionSetParse, ReportsTheFirstError) {
  // Parsing stops at the first fault, so "-x -P 08" reports the option and "-P 08 -x" reports the
  // number. Letters in a cluster are looked up one at a time, so "-v=5" reports "-=". Long names
  // must match whole and by case. "--H" names its long form when the parameter is missing, and a
  // bool value is quoted with its quote and newline escaped.
  const Refused cases[] = {
      {{"-x"}, "unknown option: -x"},
      {{"-hx"}, "unknown option: -x"},
      {{"-x", "-P", "08"}, "unknown option: -x"},
      {{"--host=a"}, "unknown option: --host"},
      {{"--hostnam"}, "unknown option: --hostnam"},
      {{"--HOSTNAME=x"}, "unknown option: --HOSTNAME"},
      {{"---x"}, "unknown option: ---x"},
      {{"---x=1"}, "unknown option: ---x"},
      {{"---"}, "unknown option: ---"},
      {{"--=x"}, "unknown option: --"},
      {{"--x=-H"}, "unknown option: --x"},
      {{"-v-"}, "unknown option: -"},
      {{"-v=5"}, "unknown option: -="},
      {{"-\xc3\xa9"}, "unknown option: -\xc3\xa9"},
      {{"-v\xff"}, "unknown option: -\xff"},
      {{"-\x1b[31m"}, "unknown option: -\x1b"},
      {{"-H"}, "missing parameter for -H"},
      {{"-vH"}, "missing parameter for -H"},
      {{"--hostname"}, "missing parameter for --hostname"},
      {{"--H"}, "missing parameter for --hostname"},
      {{"-H", "x", "-P"}, "missing parameter for -P"},
      {{"-P", "08"}, "not a valid number: 08"},
      {{"-P", "1.5"}, "not a valid number: 1.5"},
      {{"-P", ""}, "not a valid number: "},
      {{"--port="}, "not a valid number: "},
      {{"-P", "08", "-x"}, "not a valid number: 08"},
      {{"-P", "99999999999999999999"}, "value out of range: 99999999999999999999"},
      {{"--verbose=abc"}, "not a valid number: abc"},
      {{"--verbose=0x8000000000000000"}, "value out of range: 0x8000000000000000"},
      {{"--help=yes"}, "invalid value for bool --help: \"yes\""},
      {{"--h=yes"}, "invalid value for bool --help: \"yes\""},
      {{"--help=a\"b\n"}, "invalid value for bool --help: \"a\\\"b\\n\""},
  };
  // Only the message is compared; whatever a refused parse leaves in the set goes unchecked.
  for (const Refused& c : cases) {
    OptionSet options = sampleOptions();
    const base::Status status = options.parse(c.args);
    EXPECT_FALSE(status.ok()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(status.message(), c.error) << ::testing::PrintToString(c.args);
  }
}

TEST(OptionSetParse, HandlesOverlongArgumentsAsText) {
  // 1 << 20 gives 1,048,576 nines, far more digits than a 64-bit integer holds.
  const std::string huge(1 << 20, '9');
  OptionSet options = sampleOptions();
  EXPECT_TRUE(options.parse(Args{"-H", huge}).ok());
  EXPECT_EQ(options.text('H'), huge);
  // The same set is parsed again. An all-digit number this large reports out of range, not an
  // invalid number, and the message carries the whole argument.
  EXPECT_EQ(options.parse(Args{"-P", huge}).message(), "value out of range: " + huge);
}

TEST(OptionSetParse, CounterStopsAtTheLargestNumber) {
  OptionSet options = sampleOptions();
  // Starting at INT64_MAX, two bare uses and an empty value each add one, and the counter must not
  // wrap.
  ASSERT_TRUE(options.parse(Args{"--verbose=9223372036854775807", "-vv", "--verbose="}).ok());
  EXPECT_EQ(options.integer('v'), INT64_MAX);
}

TEST(OptionSetDefine, RefusesAmbiguousDefinitions) {
  OptionSet options = sampleOptions();
  // The letter H already belongs to hostname.
  EXPECT_THROW(options.addFlag("other", 'H'), std::invalid_argument);
  // The long name hostname is already taken.
  EXPECT_THROW(options.addFlag("hostname", 'x'), std::invalid_argument);
  EXPECT_THROW(options.addFlag("dash", '-'), std::invalid_argument);
  EXPECT_THROW(options.addFlag("equals", '='), std::invalid_argument);
  // An empty long name is refused as well.
  EXPECT_THROW(options.addFlag("", 'y'), std::invalid_argument);
}

TEST(OptionSetDefine, LongNamesAndLettersAreCaseSensitive) {
  OptionSet options;
  options.addFlag("version", 'V');
  options.addFlag("Version", 'v');
  // Long name lookup is exact: --Version finds the option with letter v and leaves V unset.
  ASSERT_TRUE(options.parse(Args{"--Version"}).ok());
  EXPECT_TRUE(options.isSet('v'));
  EXPECT_FALSE(options.isSet('V'));
}

}  // namespace
}  // namespace optparse
