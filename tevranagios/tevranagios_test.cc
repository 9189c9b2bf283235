/*
 * Tests of tevranagios command-line parsing, driven by tables of argument lists. `run` puts a
 * fixed program path in front of each list and calls `parseCommandLine`. The first test compares
 * exit status, standard output and standard error with the texts in expected_texts.h. The second
 * flattens the filled `Parameters` into one line with `describe`. The last two cover the program
 * name in the usage line and the one path where `Parse` returns instead of ending the process.
 */
#include "tevranagios/tevranagios.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tevranagios/expected_texts.h"

namespace tevranagios {
namespace {

using Args = std::vector<std::string>;

using expected::kCriticalNote;
using expected::kHostNote;
using expected::kPortNote;
using expected::kSensorNote;
using expected::kUsage;
using expected::kVersion;

// The fixed zeroth argument ends in check_tevra, so every usage screen in the expectations names
// check_tevra.
ParseOutcome run(const Args& args, Parameters& params) {
  Args argv = {"/usr/lib/nagios/plugins/check_tevra"};
  argv.insert(argv.end(), args.begin(), args.end());
  return parseCommandLine(params, argv);
}

// An empty `exitStatus` means the check would run; `out` and `err` must match byte for byte.
struct Outcome {
  Args args;
  std::optional<int> exitStatus;
  std::string out;
  std::string err;
};

TEST(ParseCommandLine, EndsTheProcessOnlyWhereItMust) {
  // The notes appear in the order noteAbsentOptions adds them (host, critical, port, sensor), each
  // ending in a newline.
  const std::string allNotes = kHostNote + kCriticalNote + kPortNote + kSensorNote;
  const std::string threeNotes = kCriticalNote + kPortNote + kSensorNote;
  // A parse error wins over everything, `-V` included: {"-V", "-x"} fails in parse before any flag
  // is read. Otherwise a version request wins over help and a missing host. Once the arguments
  // parse, help or a missing host shows usage plus one note per absent option; {"-h", "-H", "x"}
  // adds three.
  const Outcome cases[] = {
      {{}, 1, "", kUsage + allNotes},
      {{"-H", "192.0.2.1"}, std::nullopt, "", ""},
      {{"--hostname="}, std::nullopt, "", ""},
      {{"-H", "-P", "80"}, std::nullopt, "", ""},
      {{"-H", "x", "extra", "-V"}, std::nullopt, "", ""},
      {{"-H", "x", "--", "-h"}, std::nullopt, "", ""},
      {{"--version=false", "-H", "x"}, std::nullopt, "", ""},
      {{"--help=off", "-H", "x"}, std::nullopt, "", ""},
      {{"-h", "-H", "x", "-c", "10", "-P", "80", "-s", "1"}, 1, "", kUsage},
      {{"-h", "-H", "x"}, 1, "", kUsage + threeNotes},
      {{"--help=ON", "-H", "x"}, 1, "", kUsage + threeNotes},
      {{"-c", "5", "-s", "1"}, 1, "", kUsage + kHostNote + kPortNote},
      {{"extra", "-H", "x"}, 1, "", kUsage + allNotes},
      {{"-V"}, 0, kVersion, ""},
      {{"-Vh"}, 0, kVersion, ""},
      {{"-h", "-V"}, 0, kVersion, ""},
      {{"-V", "-H", "x", "-c", "10"}, 0, kVersion, ""},
      {{"--version=1"}, 0, kVersion, ""},
      {{"-x"}, 1, "", "unknown option: -x\n" + kUsage},
      {{"-hx"}, 1, "", "unknown option: -x\n" + kUsage},
      {{"-V", "-x"}, 1, "", "unknown option: -x\n" + kUsage},
      {{"--host=a"}, 1, "", "unknown option: --host\n" + kUsage},
      {{"---x"}, 1, "", "unknown option: ---x\n" + kUsage},
      {{"-H", "x", "-P", "08"}, 1, "", "not a valid number: 08\n" + kUsage},
      {{"-P", "1.5"}, 1, "", "not a valid number: 1.5\n" + kUsage},
      {{"-P", ""}, 1, "", "not a valid number: \n" + kUsage},
      {{"-P", "12345678901234567890"},
       1,
       "",
       "value out of range: 12345678901234567890\n" + kUsage},
      {{"-H", "x", "-s"}, 1, "", "missing parameter for -s\n" + kUsage},
      {{"-H", "x", "--sensor"}, 1, "", "missing parameter for --sensor\n" + kUsage},
      {{"-H", "x", "--s"}, 1, "", "missing parameter for --sensor\n" + kUsage},
      {{"--help=yes"}, 1, "", "invalid value for bool --help: \"yes\"\n" + kUsage},
      {{"--version=\x1b[2J"}, 1, "", "invalid value for bool --version: \"\\x1b[2J\"\n" + kUsage},
  };
  // Each case gets fresh `Parameters`, as `parseCommandLine` requires.
  for (const Outcome& c : cases) {
    Parameters params;
    const ParseOutcome outcome = run(c.args, params);
    // The printed arguments name the failing case in the test output.
    const std::string args = ::testing::PrintToString(c.args);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << args;
    EXPECT_EQ(outcome.standardOutput, c.out) << args;
    EXPECT_EQ(outcome.standardError, c.err) << args;
  }
}

// The fields the check reads, and the notes, in one line to compare.
std::string describe(const Parameters& p) {
  // Only the first eight characters of each note are kept, so "No port given, …" becomes "[No port
  // ]".
  std::string notes;
  for (const std::string& note : p.Messages) notes += "[" + note.substr(0, 8) + "]";
  return "H=" + p.Hostname + " P=" + std::to_string(p.Port) + " s=" + std::to_string(p.SensorID) +
         " c=" + p.Critical + " w=" + p.Warning + " v=" + std::to_string(p.Verbosity) +
         " h=" + std::to_string(p.Help) + " V=" + std::to_string(p.Version) +
         " failed=" + std::to_string(p.Failed) + " limits=" + std::to_string(p.UseDeviceLimits) +
         " warn=" + std::to_string(p.WarningGiven) + " notes=" + notes;
}

struct Fields {
  Args args;
  std::string fields;
};

TEST(ParseCommandLine, FillsTheParameters) {
  // With -c or -w absent, the fields hold these texts, which defineOptions puts in the
  // default-value slot.
  const std::string defaults = " c=Critical threshold w=Warning threshold";
  const std::string threeNotes = "[No criti][No port ][No senso]";
  // Worked cases: "-Hv" takes "v" as the host name, "--verbose=5" adds 5 and "-v" one more, giving
  // v=6. "0x50" reads as 80 and "-P010" as 8.
  const Fields cases[] = {
      {{"-H", "192.0.2.1"},
       "H=192.0.2.1 P=80 s=0" + defaults +
           " v=0 h=0 V=0 failed=0 limits=1 warn=0 notes=" + threeNotes},
      {{"-H", "x", "-c", "10:20", "-w", "~:5", "-P", "8080", "-s", "2", "-vvv"},
       "H=x P=8080 s=2 c=10:20 w=~:5 v=3 h=0 V=0 failed=0 limits=0 warn=1 notes="},
      {{"--hostname=", "-c", "", "-w", "", "--port=80", "--sensor=0"},
       "H= P=80 s=0 c= w= v=0 h=0 V=0 failed=0 limits=0 warn=1 notes="},
      {{"-H", "x", "extra", "-s", "3"},
       "H=x P=80 s=0" + defaults + " v=0 h=0 V=0 failed=0 limits=1 warn=0 notes=" + threeNotes},
      {{"-H", "x", "-", "-s", "3"},
       "H=x P=80 s=0" + defaults + " v=0 h=0 V=0 failed=0 limits=1 warn=0 notes=" + threeNotes},
      {{"-H", "-P", "80"},
       "H=-P P=80 s=0" + defaults + " v=0 h=0 V=0 failed=0 limits=1 warn=0 notes=" + threeNotes},
      {{"-H=host", "-P", "0x50", "-s", "-1", "-c", "-5:5"},
       "H==host P=80 s=-1 c=-5:5 w=Warning threshold v=0 h=0 V=0 failed=0 limits=0 warn=0 notes="},
      {{"--H=host", "-P010", "--sensor=-1", "-c", " 10 "},
       "H=host P=8 s=-1 c= 10  w=Warning threshold v=0 h=0 V=0 failed=0 limits=0 warn=0 notes="},
      {{"-Hv", "--verbose=5", "-v"},
       "H=v P=80 s=0" + defaults + " v=6 h=0 V=0 failed=0 limits=1 warn=0 notes=" + threeNotes},
      {{"-h", "-V"},
       "H= P=80 s=0" + defaults + " v=0 h=1 V=1 failed=1 limits=1 warn=0 notes=[Please p]" +
           threeNotes},
  };
  // The outcome is ignored: the fields are filled even when the process would end, as the "-h -V"
  // case shows.
  for (const Fields& c : cases) {
    Parameters params;
    run(c.args, params);
    EXPECT_EQ(describe(params), c.fields) << ::testing::PrintToString(c.args);
  }
}

TEST(ParseCommandLine, NamesTheProgramAfterItsZerothArgument) {
  // Only the start of standard error is compared. The name is what follows the last "/" and is
  // empty after a final "/"; it is check_tevra when the zeroth argument is empty or absent.
  const std::string tail = " [-hvV] [-c value]";
  const struct {
    Args argv;
    std::string usageStart;
  } cases[] = {
      {{"./other"}, "Usage: other" + tail},
      {{"other"}, "Usage: other" + tail},
      {{"/opt/plugins/check_tevra"}, "Usage: check_tevra" + tail},
      {{""}, "Usage: check_tevra" + tail},
      {{"/opt/plugins/"}, "Usage: " + tail},
      {{"plugins/"}, "Usage: " + tail},
      {{"/"}, "Usage: " + tail},
      {{}, "Usage: check_tevra" + tail},
  };
  for (const auto& c : cases) {
    Parameters params;
    // No options follow, so the host is missing and usage goes to standard error with status 1.
    const ParseOutcome outcome = parseCommandLine(params, c.argv);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_TRUE(outcome.standardError.starts_with(c.usageStart))
        << ::testing::PrintToString(c.argv) << "\n"
        << outcome.standardError;
  }
}

// `Parse` is given arguments under which it returns; any other outcome would `_exit` and end the
// test binary itself.
TEST(Parse, ReturnsWhenTheCheckIsToRun) {
  char program[] = "check_tevra";
  char host[] = "-H192.0.2.1";
  char critical[] = "--critical=10";
  // The array ends in a null pointer like real process arguments; the count of 3 leaves it out.
  char* argv[] = {program, host, critical, nullptr};
  Parameters params;
  Parse(params, 3, argv);
  EXPECT_EQ(params.Hostname, "192.0.2.1");
  EXPECT_EQ(params.Critical, "10");
  // A critical threshold was given, so device limits are not queried.
  EXPECT_FALSE(params.UseDeviceLimits);
}

}  // namespace
}  // namespace tevranagios
