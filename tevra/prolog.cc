/*
 * Finds where a document's root element starts by passing each byte through two stages. First,
 * acceptUtf8 checks the UTF-8 encoding and the XML character range. Then step runs a state machine
 * over comments, processing instructions, the XML declaration, DOCTYPE and its internal subset,
 * while advance keeps the line and column. All state lives in the scanner, so a piece may end in
 * the middle of a character or of markup, and the next scan call picks up there. A PI whose target
 * is exactly "xml" is collected whole and checked by checkDeclaration once "?>" closes it. A step
 * that returns kAgain replays the same byte in a new state.
 */
#include "tevra/prolog.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/text.h"

namespace tevra {
namespace {

bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isQuote(unsigned char c) {
  return c == '"' || c == '\'';
}

// ASCII letters, "_" and ":" start a name; a non-ASCII byte may, and the XML
// parser that reads the root judges it.
bool mayStartName(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isXmlChar(std::uint32_t c) {
  // Below 0x20, only tab, LF and CR are XML characters.
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  // The gaps leave out the surrogates D800 to DFFF, and also FFFE and FFFF.
  return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::size_t skipSpaces(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  return pos;
}

struct PseudoAttribute {
  std::string_view name;
  std::string_view value;
};

base::Error malformed() {
  return base::Error{"malformed XML declaration"};
}

// Reads `name = "value"` (or single quotes) at `pos` and moves `pos` past it.
// Fails when the text there has another form.
base::Result<PseudoAttribute> readPseudoAttribute(std::string_view text, std::size_t& pos) {
  std::size_t start = pos;
  while (pos < text.size() && !isSpace(text[pos]) && text[pos] != '=') ++pos;
  PseudoAttribute attribute{text.substr(start, pos - start), {}};
  pos = skipSpaces(text, pos);
  if (attribute.name.empty() || pos == text.size() || text[pos] != '=') return malformed();
  pos = skipSpaces(text, pos + 1);
  if (pos == text.size() || !isQuote(text[pos])) return malformed();
  // The search is for the opening quote's own byte, so 'x" finds no close and fails.
  std::size_t close = text.find(text[pos], pos + 1);
  if (close == std::string_view::npos) return malformed();
  attribute.value = text.substr(pos + 1, close - pos - 1);
  pos = close + 1;
  return attribute;
}

}  // namespace

base::Status checkDeclaration(std::string_view content) {
  std::size_t pos = skipSpaces(content, 0);
  // No space is required between pseudo-attributes. Names other than version and encoding, such as
  // standalone, pass unchecked, and a repeated name is checked each time. Empty content passes.
  while (pos < content.size()) {
    base::Result<PseudoAttribute> read = readPseudoAttribute(content, pos);
    if (!read.ok()) return read.error();
    const PseudoAttribute& attribute = read.value();
    if (attribute.name == "version" && attribute.value != "1.0") {
      return base::Error{"unsupported XML version in the declaration"};
    }
    if (attribute.name == "encoding" && !base::equalsIgnoringCase(attribute.value, "utf-8")) {
      return base::Error{"unsupported encoding in the declaration: only UTF-8 is read"};
    }
    pos = skipSpaces(content, pos);
  }
  return {};
}

base::Result<std::size_t> PrologScanner::scan(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    auto c = static_cast<unsigned char>(piece[i]);
    // The UTF-8 check runs before step, so a bad byte fails before any markup state sees it.
    if (!acceptUtf8(c)) return failure("invalid UTF-8 or a character outside XML's range");
    Action action = step(c);
    while (action == Action::kAgain) action = step(c);
    if (action == Action::kFail) return failure(error_);
    if (action == Action::kRoot) {
      // The "<" was already advanced past, and the name's first byte was not. In "<r>", the "<"
      // moves the column to 2 and "r" brings it back to 1.
      position_.column -= 1;  // back to the root's "<", never a line end
      return i;
    }
    advance(c);
  }
  return kNotYet;
}

base::Error PrologScanner::failure(std::string what) const {
  return base::Error{std::move(what) + " before the root element, at line " +
                     std::to_string(position_.line) + ", column " +
                     std::to_string(position_.column)};
}

void PrologScanner::advance(unsigned char c) {
  // CR ends a line, and an LF right after a CR does not, so "\r\n\r\n" counts two line ends.
  const bool lineEnd = c == '\r' || (c == '\n' && !afterCr_);
  afterCr_ = c == '\r';
  if (lineEnd) {
    ++position_.line;
    position_.column = 1;
  } else if ((c & 0xC0) != 0x80 && c != '\n') {  // a character's first byte
    ++position_.column;
  }
}

bool PrologScanner::acceptUtf8(unsigned char c) {
  if (pending_ == 0) {
    if (c < 0x80) return isXmlChar(c);
    // C0 and C1 are left out because they could only start an overlong two-byte form. Overlong
    // three- and four-byte forms fail later against minimum_.
    if (c >= 0xC2 && c <= 0xDF) return startSequence(1, c & 0x1F, 0x80);
    if (c >= 0xE0 && c <= 0xEF) return startSequence(2, c & 0x0F, 0x800);
    if (c >= 0xF0 && c <= 0xF4) return startSequence(3, c & 0x07, 0x10000);
    return false;
  }
  if ((c & 0xC0) != 0x80) return false;
  // Each continuation byte shifts in six more bits below those already held.
  codePoint_ = codePoint_ << 6 | (c & 0x3F);
  if (--pending_ > 0) return true;
  // Overlong forms and surrogates are not UTF-8.
  return codePoint_ >= minimum_ && isXmlChar(codePoint_);
}

bool PrologScanner::startSequence(int continuations, std::uint32_t bits, std::uint32_t minimum) {
  pending_ = continuations;
  codePoint_ = bits;
  minimum_ = minimum;
  return true;
}

PrologScanner::Action PrologScanner::step(unsigned char c) {
  switch (state_) {
    case State::kText:
      if (c == '<') state_ = State::kMarkupStart;
      return Action::kNext;
    case State::kMarkupStart:
      return markupStart(c);
    case State::kBang:
      if (c != '-') return enterDeclaration();
      state_ = State::kBangDash;
      return Action::kNext;
    case State::kBangDash:
      if (c != '-') return enterDeclaration();
      state_ = State::kComment;
      dashes_ = 0;
      return Action::kNext;
    case State::kComment:
      // The check comes before dashes_ is updated, so "-->" closes while the "-->" inside "<!-->"
      // does not.
      if (c == '>' && dashes_ >= 2) state_ = afterMarkup();
      dashes_ = c == '-' ? std::min(dashes_ + 1, 2) : 0;
      return Action::kNext;
    case State::kPiTarget:
      return piTarget(c);
    case State::kPi:
      if (question_ && c == '>') state_ = afterMarkup();
      question_ = c == '?';
      return Action::kNext;
    case State::kDeclaration:
      return declaration(c);
    case State::kDoctype:
      return doctype(c);
    case State::kSubset:
      return subset(c);
    case State::kSubsetMarkup:
      // A ">" inside a quoted literal does not end the markup declaration.
      if (!skipQuoted(c) && c == '>') state_ = State::kSubset;
      return Action::kNext;
  }
  return Action::kFail;
}

PrologScanner::Action PrologScanner::markupStart(unsigned char c) {
  if (c == '?') {
    state_ = State::kPiTarget;
    target_.clear();
    return Action::kNext;
  }
  if (c == '!') {
    state_ = State::kBang;
    return Action::kNext;
  }
  // Inside the subset, "<" followed by anything else is taken as a markup declaration and never as
  // the root, so "<!DOCTYPE a [ <r> ]>" finds no root.
  if (inSubset_) return enterDeclaration();
  if (mayStartName(c)) return Action::kRoot;
  error_ = "\"<\" that starts no markup";
  return Action::kFail;
}

PrologScanner::Action PrologScanner::enterDeclaration() {
  // quote_ is reset so that a quote left open by earlier markup does not carry over.
  state_ = inSubset_ ? State::kSubsetMarkup : State::kDoctype;
  quote_ = 0;
  return Action::kAgain;
}

PrologScanner::Action PrologScanner::piTarget(unsigned char c) {
  if (isSpace(c) || c == '?') {
    question_ = false;
    // The target must be exactly "xml": "xmlfoo" is kept as "xmlf" and goes to kPi. In "<?xml?>",
    // the replayed "?" is appended by declaration() and later popped.
    state_ = target_ == "xml" ? State::kDeclaration : State::kPi;
    declaration_.clear();
    return Action::kAgain;
  }
  // A target longer than "xml" is never "xml": four bytes tell.
  if (target_.size() < 4) target_ += static_cast<char>(c);
  return Action::kNext;
}

PrologScanner::Action PrologScanner::declaration(unsigned char c) {
  if (question_ && c == '>') {
    // declaration() appended this "?" on the byte before, when it set question_.
    declaration_.pop_back();  // the "?" of "?>"
    base::Status checked = checkDeclaration(declaration_);
    if (!checked.ok()) {
      error_ = checked.message();
      return Action::kFail;
    }
    state_ = afterMarkup();
    return Action::kNext;
  }
  question_ = c == '?';
  declaration_ += static_cast<char>(c);
  return Action::kNext;
}

PrologScanner::Action PrologScanner::doctype(unsigned char c) {
  if (skipQuoted(c)) return Action::kNext;
  // Only a "[" outside quotes opens the subset.
  if (c == '[') {
    inSubset_ = true;
    state_ = State::kSubset;
  } else if (c == '>') {
    state_ = State::kText;
  }
  return Action::kNext;
}

PrologScanner::Action PrologScanner::subset(unsigned char c) {
  if (c == '<') {
    state_ = State::kMarkupStart;
  } else if (c == ']') {
    inSubset_ = false;
    state_ = State::kDoctype;
    quote_ = 0;
  }
  return Action::kNext;
}

bool PrologScanner::skipQuoted(unsigned char c) {
  if (quote_ != 0) {
    // Only the byte that opened the literal closes it, so in 'y"' the " stays inside.
    if (c == quote_) quote_ = 0;
    return true;
  }
  if (!isQuote(c)) return false;
  quote_ = c;
  return true;
}

}  // namespace tevra
