// Passing over what comes before a document's root element, fed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tevra {

// A place in a document: line and column, both from 1. Columns count
// characters; a line ends at LF, CR or CR LF.
struct TextPosition {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

// Scans the bytes before the root element's start tag: an XML declaration,
// comments, processing instructions, a document type declaration (with or
// without an internal subset) and stray text. Pieces may be split anywhere.
//
// The bytes passed over must be valid UTF-8 made of XML characters. Every
// processing instruction named "xml" is checked as a declaration: a version
// other than "1.0" or an encoding other than UTF-8 (any letter case) fails.
// A "<" that opens neither markup nor an element fails too.
class PrologScanner {
 public:
  // scan() returns this while the root's start tag has not begun.
  static constexpr std::size_t kNotYet = static_cast<std::size_t>(-1);

  // Scans the next piece. Returns the position in `piece` of the first byte
  // of the root element's name: the root's "<" is the byte before it, which
  // may have ended an earlier piece. Returns kNotYet when all of `piece`
  // belongs to the prolog, or an Error. Requires that no earlier call
  // returned a position or an Error.
  base::Result<std::size_t> scan(std::string_view piece);

  // Where the next byte stands; once scan() has returned a position, where
  // the root's "<" stands.
  TextPosition position() const { return position_; }

 private:
  enum class State {
    kText,          // stray text, outside any markup
    kMarkupStart,   // just after "<"
    kBang,          // just after "<!"
    kBangDash,      // just after "<!-"
    kComment,       // inside "<!-- ... -->"
    kPiTarget,      // the name after "<?"
    kPi,            // inside a processing instruction
    kDeclaration,   // inside "<?xml ... ?>", collected for checking
    kDoctype,       // inside "<!DOCTYPE ...>" or other "<!" markup
    kSubset,        // inside the "[ ... ]" internal subset
    kSubsetMarkup,  // inside a markup declaration within the subset
  };
  enum class Action { kNext, kAgain, kRoot, kFail };

  // Returns true iff `c` continues valid UTF-8 that encodes XML characters.
  bool acceptUtf8(unsigned char c);
  bool startSequence(int continuations, std::uint32_t bits, std::uint32_t minimum);
  // Moves the state on by one byte; kAgain asks for the same byte again.
  Action step(unsigned char c);
  Action markupStart(unsigned char c);
  Action enterDeclaration();
  Action piTarget(unsigned char c);
  Action declaration(unsigned char c);
  Action doctype(unsigned char c);
  Action subset(unsigned char c);
  // Returns true iff `c` opens, closes or lies inside a quoted literal.
  bool skipQuoted(unsigned char c);
  State afterMarkup() const { return inSubset_ ? State::kSubset : State::kText; }
  base::Error failure(std::string what) const;
  // Moves position_ past `c`.
  void advance(unsigned char c);

  State state_ = State::kText;
  bool inSubset_ = false;
  unsigned char quote_ = 0;  // the open quote inside a declaration, or 0
  int dashes_ = 0;           // dashes just seen inside a comment, up to 2
  bool question_ = false;    // the last byte of a PI was "?"
  std::string target_;       // the PI target, kept only up to 4 bytes
  std::string declaration_;  // the XML declaration's content
  std::string error_;        // set when a step fails

  // UTF-8 decoding state: continuation bytes still due, the code point so
  // far, and the smallest code point its length may encode.
  int pending_ = 0;
  std::uint32_t codePoint_ = 0;
  std::uint32_t minimum_ = 0;

  TextPosition position_;
  bool afterCr_ = false;  // the last byte was a CR, so an LF ends no line
};

// Checks the content of an XML declaration (what follows "<?xml" up to "?>").
// Returns an error for a malformed one, a version other than "1.0", or an
// encoding other than UTF-8 in any letter case.
base::Status checkDeclaration(std::string_view content);

}  // namespace tevra
