// Small text helpers for the ASCII-only syntaxes the program reads: option
// words, number words, units, XML declarations, cookies and proxy lists;
// and where a text from outside may be cut.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Returns `c` with A-Z in lower case; every other byte unchanged.
inline char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns `text` with A-Z in lower case.
std::string asciiLower(std::string_view text);

// Returns true iff `a` and `b` are equal but for the letter case of A-Z.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Returns `text` without the bytes of `characters` at either end.
std::string_view trimmed(std::string_view text, std::string_view characters);

// Returns the first `limit` bytes of `text`, fewer where the cut would
// split a UTF-8 character: a continuation byte just past the cut belongs to
// a character that started before it. Decided by the first `limit` + 1
// bytes alone; meant for valid UTF-8.
std::string_view utf8Prefix(std::string_view text, std::size_t limit);

}  // namespace base
