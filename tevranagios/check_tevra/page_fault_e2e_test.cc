// The shipped binary's start: a check of a small document touches few pages.
// Every page a check touches first costs a page fault, which on virtual
// machines costs more than most of the check's own work; the release link
// lays out what a check runs side by side to keep them few. A layout gone
// stale, on any toolchain, shows here as faults past the budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/environment.h"
#include "testsupport/run_process.h"
#include "tevrasim/device.h"

namespace {

TEST(CheckTevraStart, ACheckTakesFewPageFaults) {
#ifndef CHECK_TEVRA_FAULT_BUDGET
  GTEST_SKIP() << "only the statically linked release binary has a layout to hold to a budget";
#else
  // A copy, as an installed binary is: one fresh from the linker takes a
  // fault or two more, by how its pages sit in the page cache.
  testsupport::TempDirectory directory;
  const std::filesystem::path installed = std::filesystem::path(directory.path()) / "check_tevra";
  std::filesystem::copy_file(CHECK_TEVRA_BINARY, installed);
  tevrasim::Device device;
  std::vector<long> faults;
  for (int run = 0; run < 5; ++run) {
    const testsupport::ProcessResult result = testsupport::runProcess(
        {installed.string(), "-H", "127.0.0.1", "-P", std::to_string(device.port())},
        std::vector<std::string>{});
    ASSERT_EQ(result.standardOutput, "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n");
    faults.push_back(result.minorFaults);
  }
  // The median: one run may meet a cold page cache or a busy machine.
  std::nth_element(faults.begin(), faults.begin() + 2, faults.end());
  EXPECT_LE(faults[2], CHECK_TEVRA_FAULT_BUDGET);
  RecordProperty("minor_faults", static_cast<int>(faults[2]));
#endif
}

}  // namespace
