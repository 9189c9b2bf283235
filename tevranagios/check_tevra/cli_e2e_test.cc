// Runs the built check_tevra with command lines that end before the check
// and compares standard output, standard error and exit code exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tevranagios/check_tevra/run_process.h"

namespace {

using testsupport::ProcessResult;
using testsupport::runProcess;

const std::string kUsage =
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
    " -w, --warning=value\n";
const std::string kNotes =
    "No critical values were given, querying device status\n"
    "No port given, default Port will be used\n"
    "No sensor ID was given, using sensor ID 0\n";

struct CommandRun {
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;
};

void expectCommandRun(const CommandRun& run) {
  std::vector<std::string> argv = {CHECK_TEVRA_BINARY};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  const ProcessResult result = runProcess(argv);
  const std::string args = ::testing::PrintToString(run.args).substr(0, 200);
  EXPECT_FALSE(result.timedOut) << args;
  EXPECT_EQ(result.signal, 0) << args;
  EXPECT_EQ(result.exitCode, run.exitCode) << args;
  EXPECT_EQ(result.standardOutput, run.out) << args;
  EXPECT_EQ(result.standardError, run.err) << args;
}

TEST(CheckTevraCommandLine, EndsBeforeTheCheckWithTheRightOutput) {
  const CommandRun runs[] = {
      {{}, 1, "", kUsage + "Please provide a host name\n" + kNotes},
      {{"-V"}, 0, "Version: 0.1\n", ""},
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

TEST(CheckTevraCommandLine, RunPastTheCommandLineEndsInOneStatusLine) {
  expectCommandRun({{"-H", "x"}, 3, "UNKNOWN: no check result specified\n", ""});
}

}  // namespace
