// Runs the built check_tevra under resource limits that a monitoring host
// may set, so low that the plugin itself fails, not the device: the run must
// still end in one UNKNOWN status line that names the failure, exit code 3
// and nothing on standard error, never a CRITICAL that pages someone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testsupport/run_process.h"
#include "tevrasim/device.h"

namespace {

// Runs the check against `device` under the shell's "ulimit <limit>".
testsupport::ProcessResult runLimited(const std::string& limit, const tevrasim::Device& device) {
  return testsupport::runProcess(
      {"/bin/sh", "-c", "ulimit " + limit + " && exec \"$0\" \"$@\"", CHECK_TEVRA_BINARY, "-H",
       "127.0.0.1", "-P", std::to_string(device.port())},
      std::vector<std::string>{}, std::chrono::seconds(60));
}

void expectUnknown(const testsupport::ProcessResult& result, const std::string& line) {
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.standardOutput, line);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.exitCode, 3);
}

// Standard input, output and error leave one descriptor: too few for the
// event loop's epoll and its wake-up descriptor.
TEST(CheckTevraUnderLimits, TooFewFileDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "UBSan's check of virtual calls probes memory through a pipe of its own: "
                  "without descriptors to spare it reports every such call as a fault";
#endif
  tevrasim::Device device;
  expectUnknown(runLimited("-n 4", device),
                "UNKNOWN: check panicked: epoll: Too many open files [system:24]\n");
  EXPECT_TRUE(device.requests().empty());
}

// A sensor name of 700 KB, which the reader holds some four times over
// while it reads it: 7.5 MiB of address space run out then, in the reader
// (a failed fetch, each time) or in the check's own code (a panic).
TEST(CheckTevraUnderLimits, TooLittleAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow memory: "
                  "under any limit that the check could run out of, it cannot even start";
#endif
  tevrasim::Device device;
  device.setDocument("<r><sensors><sensor name=\"" + std::string(700 * 1024, 'n') +
                     "\"/></sensors></r>");
  const testsupport::ProcessResult result = runLimited("-v " + std::to_string(7680), device);
  if (result.standardOutput != "UNKNOWN: check panicked: std::bad_alloc\n") {
    expectUnknown(result,
                  "UNKNOWN: Could not establish connection to 127.0.0.1, Failed to tevra sensor 0, "
                  "Could not query current Readings from sensor 0\n");
    return;
  }
  expectUnknown(result, "UNKNOWN: check panicked: std::bad_alloc\n");
}

}  // namespace
