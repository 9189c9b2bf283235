/*
 * Tests checkDeclaration on accepted and refused declaration contents. Tests PrologScanner with
 * the body fed whole, in one-byte pieces and in three-byte pieces, checking the root's byte
 * offset, the UTF-8 and character-range refusals, and the line and column reported for the root's
 * "<" or for an error.
 */
#include "tevra/prolog.h"

#include <gtest/gtest.h>

#include <string>

namespace tevra {
namespace {

TEST(CheckDeclaration, AcceptsVersionOneZeroAndUtf8InAnyCase) {
  // The empty content passes because it holds no pseudo-attribute to refuse.
  const char* accepted[] = {
      "",
      " version=\"1.0\"",
      " version='1.0' encoding='UTF-8' standalone='yes' ",
      " encoding = \"utf-8\"",
      "\n\tversion=\"1.0\"\r\nencoding=\"uTf-8\"",
  };
  for (const char* content : accepted) {
    EXPECT_TRUE(checkDeclaration(content).ok()) << content;
  }
}

TEST(CheckDeclaration, RefusesOtherVersionsEncodingsAndMalformedOnes) {
  // These are refused, in order, for: versions other than exactly "1.0", encodings other than
  // "utf-8" in any case, an unquoted value, a missing "=", a missing closing quote, mismatched
  // quotes, and an empty name.
  const char* refused[] = {
      " version=\"1.1\"",   " version=\"1.0 \"",    " encoding=\"ISO-8859-1\"",
      " encoding=\"UTF8\"", " encoding=\"UTF-16\"", " version=1.0",
      " version",           " version=\"1.0",       " version='1.0\"",
      " =\"1.0\"",
  };
  for (const char* content : refused) {
    EXPECT_FALSE(checkDeclaration(content).ok()) << content;
  }
}

// Returns where scan() put the root when fed `body` in pieces of `size`
// bytes, as a position in the whole body, or -1 for an error and -2 when
// no root was found.
long rootPosition(const std::string& body, std::size_t size) {
  PrologScanner scanner;
  // The last piece may be shorter than `size`, since substr clips at the end.
  for (std::size_t at = 0; at < body.size(); at += size) {
    base::Result<std::size_t> found = scanner.scan(std::string_view(body).substr(at, size));
    if (!found.ok()) return -1;
    // Adding `at` turns a piece offset into a body offset: for "<r/>" in one-byte pieces, "r" is
    // piece 1 at offset 0, which gives 1.
    if (found.value() != PrologScanner::kNotYet) return static_cast<long>(at + found.value());
  }
  return -2;
}

TEST(PrologScanner, FindsTheRootsNameInAnySplit) {
  struct Case {
    std::string body;
    long position;
  };
  // Positions are of the name's first byte. For example, "<?xml version='1.0'?>" is 21 bytes, so
  // "<" sits at 21 and "r" at 22.
  const Case cases[] = {
      {"<r/>", 1},
      {"<?xml version='1.0'?><r>", 22},
      {"<!--<a>--><b>", 11},
      {"<?pi <a> ?><b>", 12},
      {"<!DOCTYPE a [<!ELEMENT a ANY><!-- ] --><?p ]?>]><b>", 49},
      {"<!DOCTYPE a PUBLIC \"-//x\" 'y>' ><b>", 33},
      {"text\n<\xC3\xA9>", 6},
      {"<?xml?><r>", 8},
      {"<!-- x -->", -2},
      {"<!DOCTYPE a [ <r> ]>", -2},
      {"<?xml encoding='latin1'?><r>", -1},
      {"< r>", -1},
      {"\xC0\x80<r>", -1},          // overlong
      {"\xED\xA0\x80<r>", -1},      // a surrogate
      {"\xEF\xBF\xBE<r>", -1},      // U+FFFE is no XML character
      {"\xF4\x90\x80\x80<r>", -1},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    // body.size() + 1 feeds the whole body as one piece.
    for (std::size_t size : {c.body.size() + 1, std::size_t{1}, std::size_t{3}}) {
      EXPECT_EQ(rootPosition(c.body, size), c.position) << c.body << " in pieces of " << size;
    }
  }
}

TEST(PrologScanner, KnowsTheLineAndColumnOfTheRootAndOfAFault) {
  struct Case {
    std::string body;
    std::string where;  // of the root's "<", or the error
  };
  // The positions are counted in characters, per line. In the fault with "\xff", two spaces fill
  // columns 1 and 2, so the bad byte stands at column 3. In "\n< r>", the "<" moves the column to
  // 2, and the space fails before it is advanced past.
  const Case cases[] = {
      {"<r>", "line 1, column 1"},
      {"<!-- x --> <r>", "line 1, column 12"},
      {"\r\n\r\n  <r>", "line 3, column 3"},  // CR LF is one line end, a lone CR one too
      {"\n\n\xC3\xA9\xE2\x82\xAC <r>", "line 3, column 4"},  // characters, not bytes
      {"<?xml version='1.0'?>\n\n  \xff<r>",
       "invalid UTF-8 or a character outside XML's range before the root element, at line 3, "
       "column 3"},
      {"\n< r>", "\"<\" that starts no markup before the root element, at line 2, column 2"},
  };
  for (const Case& c : cases) {
    // Pieces of body.size() also feed the whole body at once.
    for (std::size_t size : {c.body.size(), std::size_t{1}}) {
      PrologScanner scanner;
      std::string where = "no root";
      for (std::size_t at = 0; at < c.body.size(); at += size) {
        base::Result<std::size_t> found = scanner.scan(std::string_view(c.body).substr(at, size));
        if (!found.ok()) {
          where = found.message();
          break;
        }
        if (found.value() == PrologScanner::kNotYet) continue;
        TextPosition root = scanner.position();
        where = "line " + std::to_string(root.line) + ", column " + std::to_string(root.column);
        break;
      }
      EXPECT_EQ(where, c.where) << c.body << " in pieces of " << size;
    }
  }
}

}  // namespace
}  // namespace tevra
