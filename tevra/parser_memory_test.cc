#include "tevra/parser_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace tevra {
namespace {

// A parser whose blocks could be charged to no count must fail as out of
// memory, not crash: so must every call into expat made outside a parse.
TEST(ParserMemory, RefusesWhatNoParseIsAtWorkFor) {
  EXPECT_EQ(XML_ParserCreate_MM("UTF-8", &kCountedMemory, nullptr), nullptr);

  ParserMemory memory{.limit = std::size_t{1} << 20};
  XML_Parser parser = nullptr;
  {
    const ParserAtWork atWork(memory);
    parser = XML_ParserCreate_MM("UTF-8", &kCountedMemory, nullptr);
  }
  ASSERT_NE(parser, nullptr);
  EXPECT_GT(memory.held, 0u);
  const std::string body = "<r><a b='c'/></r>";
  EXPECT_EQ(XML_Parse(parser, body.data(), static_cast<int>(body.size()), XML_TRUE),
            XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ERROR_NO_MEMORY);
  EXPECT_FALSE(memory.refused);
  XML_ParserFree(parser);
  EXPECT_EQ(memory.held, 0u);
}

TEST(ParserMemory, RefusesPastItsLimit) {
  ParserMemory memory{.limit = 64 * 1024};
  const ParserAtWork atWork(memory);
  XML_Parser parser = XML_ParserCreate_MM("UTF-8", &kCountedMemory, nullptr);
  ASSERT_NE(parser, nullptr);
  const std::string body = "<r><!--" + std::string(128 * 1024, 'c');
  EXPECT_EQ(XML_Parse(parser, body.data(), static_cast<int>(body.size()), XML_FALSE),
            XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ERROR_NO_MEMORY);
  EXPECT_TRUE(memory.refused);
  EXPECT_LE(memory.held, memory.limit);
  XML_ParserFree(parser);
  EXPECT_EQ(memory.held, 0u);
}

}  // namespace
}  // namespace tevra
