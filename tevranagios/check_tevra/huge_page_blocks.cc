// The program's own global operator new: blocks of a mebibyte and more are
// placed on whole 2 MiB pages the kernel may back with one transparent huge
// page each.
//
// Only a device with thousands of sensors asks for such blocks: its decoded
// sensor and reading lists. Written on 4 KiB pages, every page costs a page
// fault of its own, and on virtual machines a fault costs more than decoding
// the sensors on that page; on huge pages a list of 20,000 sensors takes two
// or three faults instead of a thousand. Smaller blocks go to malloc as
// before. The advice is only a hint: where transparent huge pages are off,
// nothing changes but the alignment.
//
// Every other form of operator new in the C++ runtime (arrays, nothrow)
// calls this one, and operator delete hands blocks to free(), which takes
// aligned blocks as well.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

// Returns `bytes` rounded up to whole huge pages, or 0 if that overflows.
std::size_t wholeHugePages(std::size_t bytes) {
  if (bytes > SIZE_MAX - (kHugePage - 1)) return 0;
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

void* allocateOnHugePages(std::size_t bytes) {
  const std::size_t rounded = wholeHugePages(bytes);
  if (rounded == 0) return nullptr;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);  // a hint: failure changes nothing
  return block;
}

void* allocate(std::size_t bytes) {
  if (bytes >= kLargeBlock) return allocateOnHugePages(bytes);
  return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace

void* operator new(std::size_t bytes) {
  for (;;) {
    if (void* block = allocate(bytes)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
