/*
 * Tests for runProcess and runInChild. Each test starts a real program or forked body and checks
 * the collected output, exit code, ending signal and time-out flag. Several tests read Linux /proc
 * entries or depend on shell behaviour.
 */
#include "testsupport/run_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

TEST(RunProcess, CollectsBothStreamsAndTheExitCode) {
  const ProcessResult result = runProcess({"/bin/sh", "-c", "printf out; printf err >&2; exit 7"});
  EXPECT_EQ(result.standardOutput, "out");
  EXPECT_EQ(result.standardError, "err");
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(result.signal, 0);
  EXPECT_FALSE(result.timedOut);
}

TEST(RunProcess, GivesTheChildExactlyTheEnvironmentAsked) {
  const ProcessResult result = runProcess({"/usr/bin/env"}, std::vector<std::string>{"ONLY=1"});
  EXPECT_EQ(result.standardOutput, "ONLY=1\n");
  EXPECT_EQ(result.exitCode, 0);
}

TEST(RunProcess, GivesTheChildOnlyTheStandardDescriptors) {
  // The descriptor is opened without O_CLOEXEC, so it would reach the child unless runProcess
  // closes it. `test -e` then exits 1 only when the number is absent from the shell's /proc/$$/fd.
  const int inherited = ::open("/dev/null", O_RDONLY);  // not closed on exec
  ASSERT_GE(inherited, 0);
  const ProcessResult result =
      runProcess({"/bin/sh", "-c", "test -e /proc/$$/fd/" + std::to_string(inherited)});
  ::close(inherited);
  EXPECT_EQ(result.exitCode, 1);
}

TEST(RunProcess, StartsAProgramWithAnAlarmPendingAndActsOnItWhileItRuns) {
  // SIGALRM is signal 14: bit 0x2000 of the masks.
  const ProcessResult pending =
      runProcess({"/bin/grep", "-E", "^(SigPnd|SigBlk)", "/proc/self/status"}, std::nullopt, 5s,
                 {.alarmPending = true});
  EXPECT_EQ(pending.standardOutput, "SigPnd:\t0000000000002000\nSigBlk:\t0000000000002000\n");
  // The callback ends sleep with SIGTERM long before the 5s limit. A SIGTERM signal with timedOut
  // false shows the callback ran while the program was running.
  const ProcessResult stopped =
      runProcess({"/bin/sleep", "30"}, std::nullopt, 5s,
                 {.whileRunning = [](pid_t pid) { ::kill(pid, SIGTERM); }});
  EXPECT_EQ(stopped.signal, SIGTERM);
  EXPECT_FALSE(stopped.timedOut);
}

TEST(RunProcess, KillsAChildThatOutlivesTheTimeLimit) {
  // sleep outlives the 200ms limit. exitCode stays -1 because the process ended by a signal.
  const ProcessResult result = runProcess({"/bin/sleep", "30"}, std::nullopt, 200ms);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.exitCode, -1);
}

TEST(RunProcess, StartsAProgramUnderAnotherZerothArgument) {
  // Launch.program supplies the path to execute, so argv[0] can be any word; the shell's $0 echoes
  // it back.
  const ProcessResult result =
      runProcess({"renamed", "-c", "echo $0"}, std::nullopt, 5s, Launch{.program = "/bin/sh"});
  EXPECT_EQ(result.standardOutput, "renamed\n");
  EXPECT_EQ(result.exitCode, 0);
}

TEST(RunProcess, OutputWhoseReaderIsGoneEndsAnOrdinaryProgramBySigpipe) {
  // With SIGPIPE at its default, echo's write kills the shell before `exit 3` runs. Nothing
  // reaches the collected output.
  const ProcessResult result = runProcess({"/bin/sh", "-c", "echo lost; exit 3"}, std::nullopt, 5s,
                                          Launch{.outputReaderGone = true});
  EXPECT_EQ(result.signal, SIGPIPE);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_FALSE(result.timedOut);
}

TEST(RunProcess, ThrowsWhenTheProgramCannotStart) {
  // A failed start is thrown, never reported as an exit code.
  EXPECT_THROW(runProcess({"/nonexistent/program"}), std::runtime_error);
}

TEST(RunInChild, CollectsWhatTheBodyWroteAndHowItEnded) {
  const ProcessResult result = runInChild([] {
    std::fputs("out", stdout);
    std::fputs("err", stderr);
    std::exit(7);
  });
  EXPECT_EQ(result.standardOutput, "out");
  EXPECT_EQ(result.standardError, "err");
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_FALSE(result.timedOut);
}

TEST(RunInChild, ABodyThatReturnsEndsTheChildWithItsOwnCode) {
  EXPECT_EQ(runInChild([] {}).exitCode, kBodyReturned);
}

TEST(RunInChild, KillsAChildThatOutlivesTheTimeLimit) {
  // pause() waits forever here, so only the time-limit kill can end the child.
  const ProcessResult result = runInChild([] { ::pause(); }, 200ms);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
}

TEST(RunInChild, OutputWhoseReaderIsGoneEndsAPlainWriteBySigpipe) {
  const ProcessResult result = runInChild(
      [] {
        // The default SIGPIPE ends the child inside write, so _exit is never reached.
        const ssize_t written = ::write(STDOUT_FILENO, "lost", 4);
        ::_exit(written < 0 ? 1 : 0);
      },
      5s, /*outputReaderGone=*/true);
  EXPECT_EQ(result.signal, SIGPIPE);
}

}  // namespace
}  // namespace testsupport
