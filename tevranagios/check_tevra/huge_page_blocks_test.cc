// The program's operator new, linked into this test as into check_tevra.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// Returns the VmFlags line of the mapping that holds `address`, or "" if
// /proc/self/smaps has none.
std::string mappingFlags(const void* address) {
  const auto where = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= where && where < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return "";
}

bool kernelHasHugePages() {
  return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
}

TEST(HugePageBlocksTest, LargeBlocksLieOnWholeHugePagesAdvisedForThem) {
  if (!kernelHasHugePages()) GTEST_SKIP() << "this kernel has no transparent huge pages";
  for (std::size_t bytes : {std::size_t{1} << 20, (std::size_t{5} << 20) + 7}) {
    SCOPED_TRACE(bytes);
    auto block = std::make_unique<char[]>(bytes);  // operator new[] ends in operator new
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % kHugePage, 0u);
    std::memset(block.get(), 1, bytes);
    EXPECT_NE(mappingFlags(block.get()).find(" hg"), std::string::npos);
    EXPECT_NE(mappingFlags(block.get() + bytes - 1).find(" hg"), std::string::npos);
  }
}

// Rounding a size up to whole huge pages must not wrap around to a small
// block that the caller would then overrun.
TEST(HugePageBlocksTest, SizesNoBlockCanHoldFailAsTheStandardSays) {
  volatile std::size_t huge = SIZE_MAX - 16;
  EXPECT_THROW(static_cast<void>(::operator new(huge)), std::bad_alloc);
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);

  static int handlerCalls = 0;
  std::set_new_handler([] {
    ++handlerCalls;
    std::set_new_handler(nullptr);
  });
  EXPECT_THROW(static_cast<void>(::operator new(huge)), std::bad_alloc);
  EXPECT_EQ(handlerCalls, 1);
}

}  // namespace
