// The run's backstop, linked into this test as into check_tevra, fired in a
// child process by a step that hangs.
#include "tevranagios/check_tevra/backstop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/run_process.h"

namespace {

using namespace std::chrono_literals;

TEST(Backstop, FiresOnAHungStepWithOneUnknownLine) {
  const std::string fifo = testing::TempDir() + "backstop_fifo";
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  const testsupport::ProcessResult result = testsupport::runInChild(
      [&fifo] {
        armBackstop(1s);
        // Opening a FIFO that nobody writes to blocks for ever.
        open(fifo.c_str(), O_RDONLY);
      },
      10s);
  const auto took = std::chrono::steady_clock::now() - start;
  unlink(fifo.c_str());
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.standardOutput, "UNKNOWN: check panicked: run time limit of 1 s exceeded\n");
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 5s);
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
