/*
 * Routes expat's allocations through a per-thread count. countedMalloc charges a new block to the
 * ParserMemory that the innermost ParserAtWork installed, and refuses when none is installed or
 * when mayGrow says no. Before each block it stores a header naming that count and the block's
 * size. countedFree and countedRealloc read that header back, so they settle the right count even
 * when called outside any ParserAtWork.
 */
#include "tevra/parser_memory.h"

#include <cstdlib>

namespace tevra {
namespace {

thread_local ParserMemory* tParserAtWork = nullptr;

struct BlockHeader {
  ParserMemory* memory;
  std::size_t size;
};
// Keeps the blocks expat gets as aligned as malloc's.
constexpr std::size_t kHeaderRoom = alignof(std::max_align_t);
// The header must fit in the room kept before each block, or it would overwrite expat's bytes.
static_assert(sizeof(BlockHeader) <= kHeaderRoom);

BlockHeader& headerOf(void* block) {
  // A block starts kHeaderRoom bytes past malloc's pointer, so stepping back lands on the header
  // at the start of malloc's storage.
  return *reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kHeaderRoom);
}

void* countedMalloc(std::size_t size) {
  if (tParserAtWork == nullptr) return nullptr;  // no count to charge it to
  ParserMemory& memory = *tParserAtWork;
  if (!memory.mayGrow(size)) return nullptr;
  void* raw = std::malloc(kHeaderRoom + size);
  if (raw == nullptr) return nullptr;
  void* block = static_cast<char*>(raw) + kHeaderRoom;
  headerOf(block) = {&memory, size};
  memory.held += size;
  return block;
}

void countedFree(void* block) {
  if (block == nullptr) return;
  BlockHeader& header = headerOf(block);
  header.memory->held -= header.size;
  std::free(&header);
}

void* countedRealloc(void* block, std::size_t size) {
  if (block == nullptr) return countedMalloc(size);
  // The header is copied because realloc may move or free the storage it lives in.
  const BlockHeader header = headerOf(block);
  // Only growth is checked, so shrinking never fails here; for example, growing a block from 100
  // to 150 bytes asks mayGrow(50).
  if (size > header.size && !header.memory->mayGrow(size - header.size)) return nullptr;
  void* raw = std::realloc(&headerOf(block), kHeaderRoom + size);
  if (raw == nullptr) return nullptr;
  void* moved = static_cast<char*>(raw) + kHeaderRoom;
  headerOf(moved).size = size;
  // Swaps the old size for the new one: with held 300, a block grown from 100 to 150 leaves held
  // at 350.
  header.memory->held = header.memory->held - header.size + size;
  return moved;
}

}  // namespace

bool ParserMemory::mayGrow(std::size_t more) {
  const std::size_t used = held + decoder;
  // Testing used <= limit first keeps limit - used from wrapping: with limit 100 and used 90, at
  // most 10 more bytes pass.
  if (used <= limit && more <= limit - used) return true;
  refused = true;
  return false;
}

ParserAtWork::ParserAtWork(ParserMemory& memory) : previous_(tParserAtWork) {
  tParserAtWork = &memory;
}

ParserAtWork::~ParserAtWork() {
  tParserAtWork = previous_;
}

const XML_Memory_Handling_Suite kCountedMemory = {&countedMalloc, &countedRealloc, &countedFree};

}  // namespace tevra
