// The run's backstop, linked into this test as into check_tevra, fired in a
// child process by a step that hangs.
#include "tevranagios/check_tevra/backstop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/environment.h"
#include "testsupport/run_process.h"

namespace {

using namespace std::chrono_literals;

TEST(Backstop, FiresOnAHungStepWithOneUnknownLine) {
  const std::string line = "UNKNOWN: check panicked: run time limit of 1 s exceeded\n";
  struct Case {
    std::string name;
    bool outputReaderGone;
    std::string out;
  };
  const Case cases[] = {
      {"output read", false, line},
      // The write fails with EPIPE instead of ending the process by SIGPIPE.
      {"output reader gone", true, ""},
  };
  const testsupport::TempFifo fifo;
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const testsupport::ProcessResult result = testsupport::runInChild(
        [&fifo] {
          armBackstop(1s);
          // Opening a FIFO that nobody writes to blocks for ever.
          open(fifo.path().c_str(), O_RDONLY);
        },
        10s, c.outputReaderGone);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.timedOut) << c.name;
    EXPECT_EQ(result.signal, 0) << c.name;
    EXPECT_EQ(result.standardOutput, c.out) << c.name;
    EXPECT_EQ(result.standardError, "") << c.name;
    EXPECT_EQ(result.exitCode, 3) << c.name;
    EXPECT_GE(took, 1s) << c.name;
    EXPECT_LT(took, 5s) << c.name;
  }
}

// What was set off before arming, by the process itself or inherited from
// the one that started it, does not fire the backstop early. (The backstop
// itself lies far past the wait, however slow a busy machine makes it.)
TEST(Backstop, AlarmsFromBeforeArmingAreDropped) {
  const testsupport::ProcessResult pending = testsupport::runInChild([] {
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarmOnly, nullptr);
    raise(SIGALRM);
    armBackstop(60s);
    std::this_thread::sleep_for(500ms);
  });
  EXPECT_EQ(pending.standardOutput, "");
  EXPECT_EQ(pending.exitCode, testsupport::kBodyReturned);
  const testsupport::ProcessResult earlier = testsupport::runInChild([] {
    alarm(1);
    armBackstop(60s);
    std::this_thread::sleep_for(1500ms);
  });
  EXPECT_EQ(earlier.standardOutput, "");
  EXPECT_EQ(earlier.exitCode, testsupport::kBodyReturned);
}

TEST(Backstop, DisarmedStaysSilent) {
  const testsupport::ProcessResult result = testsupport::runInChild([] {
    armBackstop(1s);
    disarmBackstop();
    std::this_thread::sleep_for(1500ms);
  });
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.exitCode, testsupport::kBodyReturned);
}

}  // namespace
