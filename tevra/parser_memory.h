// The memory one XML parser may take, counted block by block through
// expat's memory suite.
#pragma once

#include <expat.h>

#include <cstddef>

namespace tevra {

// What one parse holds: expat's blocks, and what the code around the parser
// keeps for the same document, as it last counted it. Past `limit` a
// request is refused and `refused` set.
struct ParserMemory {
  std::size_t limit = 0;
  std::size_t held = 0;     // by expat
  std::size_t decoder = 0;  // beside expat
  bool refused = false;

  // Returns true iff the count may grow by `more` bytes; sets refused
  // otherwise.
  bool mayGrow(std::size_t more);
};

// expat's suite passes no context, so the count that a new block is charged
// to is the one named by the innermost ParserAtWork on this thread; a block
// then names its count itself. Wrap every call into expat that may
// allocate in one. Outside all of them an allocation is refused.
class ParserAtWork {
 public:
  explicit ParserAtWork(ParserMemory& memory);
  ~ParserAtWork();
  ParserAtWork(const ParserAtWork&) = delete;
  ParserAtWork& operator=(const ParserAtWork&) = delete;

 private:
  ParserMemory* previous_;
};

// The suite to create parsers with (XML_ParserCreate_MM).
extern const XML_Memory_Handling_Suite kCountedMemory;

}  // namespace tevra
