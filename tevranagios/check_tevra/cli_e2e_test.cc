// Runs the built check_tevra with command lines that end before the check
// and compares standard output, standard error and exit code exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/run_process.h"
#include "tevranagios/expected_texts.h"

namespace {

using testsupport::ProcessResult;
using testsupport::runProcess;

using tevranagios::expected::kUsage;
// The run without arguments expects the host note before these notes, while the help run, which
// names a host with -H, leaves it out.
const std::string kNotes = tevranagios::expected::kCriticalNote + tevranagios::expected::kPortNote +
                           tevranagios::expected::kSensorNote;

// One run: the arguments after the zeroth, then the exit code, standard output and standard error
// it must produce.
struct CommandRun {
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;
};

// Runs the built binary with `argv` as its whole argument list, the zeroth
// included (`run.args` is not read).
void expectRun(const std::vector<std::string>& argv, const CommandRun& run,
               bool outputReaderGone = false) {
  // Each run gets five seconds; a timeout or a death by signal fails the test, as does any
  // difference in exit code or output.
  const ProcessResult result =
      runProcess(argv, std::nullopt, std::chrono::seconds(5),
                 {.program = CHECK_TEVRA_BINARY, .outputReaderGone = outputReaderGone});
  // The argument list is cut to 200 characters so that the 100,000-character arguments do not
  // flood a failure message.
  const std::string args = ::testing::PrintToString(argv).substr(0, 200);
  EXPECT_FALSE(result.timedOut) << args;
  EXPECT_EQ(result.signal, 0) << args;
  EXPECT_EQ(result.exitCode, run.exitCode) << args;
  EXPECT_EQ(result.standardOutput, run.out) << args;
  EXPECT_EQ(result.standardError, run.err) << args;
}

void expectCommandRun(const CommandRun& run) {
  // Putting the binary's own path first as the zeroth argument gives the name that kUsage begins
  // with.
  std::vector<std::string> argv = {CHECK_TEVRA_BINARY};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  expectRun(argv, run);
}

TEST(CheckTevraCommandLine, EndsBeforeTheCheckWithTheRightOutput) {
  const CommandRun runs[] = {
      {{}, 1, "", kUsage + tevranagios::expected::kHostNote + kNotes},
      {{"-V"}, 0, tevranagios::expected::kVersion, ""},
      {{"-h", "-H", "x"}, 1, "", kUsage + kNotes},
      {{"-x"}, 1, "", "unknown option: -x\n" + kUsage},
      {{"-H", "x", "-P", "08"}, 1, "", "not a valid number: 08\n" + kUsage},
  };
  for (const CommandRun& run : runs) expectCommandRun(run);
}

TEST(CheckTevraCommandLine, HandlesHostileArgumentsAsText) {
  const std::string huge(100000, 'y');
  const std::string digits(100000, '7');
  const CommandRun runs[] = {
      {{"--" + huge}, 1, "", "unknown option: --" + huge + "\n" + kUsage},
      {{"--help=\x01\xff\"\n"},
       1,
       "",
       "invalid value for bool --help: \"\\x01\\xff\\\"\\n\"\n" + kUsage},
      {{"-P", digits}, 1, "", "value out of range: " + digits + "\n" + kUsage},
  };
  for (const CommandRun& run : runs) expectCommandRun(run);
}

TEST(CheckTevraCommandLine, NamesItselfAfterItsZerothArgument) {
  // The text after "Usage: check_tevra", so each case can put its own name in front of it.
  const std::string afterName = kUsage.substr(std::string("Usage: check_tevra").size());
  // A zeroth argument ending in a slash gives an empty name, "./plugins/other" gives what follows
  // its last slash, and an empty or absent one falls back to check_tevra.
  const struct {
    std::vector<std::string> argv;
    std::string name;
  } cases[] = {
      {{"plugins/"}, ""},
      {{"/usr/lib/nagios/plugins/"}, ""},
      {{"./plugins/other"}, "other"},
      {{""}, "check_tevra"},
      {{}, "check_tevra"},
  };
  for (const auto& c : cases) {
    const std::string usage = "Usage: " + c.name + afterName;
    expectRun(c.argv, {{}, 1, "", usage + tevranagios::expected::kHostNote + kNotes});
  }
}

TEST(CheckTevraCommandLine, VersionIntoAPipeWhoseReaderIsGoneEndsWithZero) {
  // Standard output has no reader left, yet the run must still end with 0 and print nothing on
  // standard error.
  expectRun({CHECK_TEVRA_BINARY, "-V"}, {{}, 0, "", ""}, true);
}

}  // namespace
