#include "optparse/convert.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/text.h"

namespace optparse {
namespace {

// Digits views the caller's text, so it must not outlive the string passed to splitNumber.
struct Digits {
  std::string_view digits;
  int radix = 10;
  bool negative = false;
};

// For example, "-0x10" gives negative, radix 16 and digits "10". "010" gives radix 8 with the zero
// kept, which is 8. "0x" leaves empty digits, and wellFormed refuses them.
Digits splitNumber(std::string_view text) {
  Digits number{text};
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    number.negative = text[0] == '-';
    number.digits.remove_prefix(1);
  }
  std::string_view& digits = number.digits;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    number.radix = 16;
    digits.remove_prefix(2);
  } else if (!digits.empty() && digits[0] == '0') {
    // The leading zero stays among the digits, so a lone "0" is valid, while "08" fails because 8
    // is no octal digit.
    number.radix = 8;
  }
  return number;
}

// The digit's value, or -1 when it is no digit of `radix`.
int digitValue(char c, int radix) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  // Letters get values 10 to 15 even in radix 10 or 8, and this comparison turns them back into
  // -1. Any other character is already -1, which is below every radix.
  return value < radix ? value : -1;
}

// The magnitude of the digits, or nothing when they exceed 64 bits.
// Requires every digit to be valid in `radix`.
std::optional<std::uint64_t> magnitude(const Digits& number) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = 0;
  for (char c : number.digits) {
    const auto digit = static_cast<std::uint64_t>(digitValue(c, number.radix));
    // This holds exactly when sum * radix + digit still fits in 64 bits. For
    // "18446744073709551616", the sum before the last digit is 1844674407370955161, which exceeds
    // (kMax - 6) / 10 = 1844674407370955160, so the result is nothing.
    if (sum > (kMax - digit) / static_cast<std::uint64_t>(number.radix)) return std::nullopt;
    sum = sum * static_cast<std::uint64_t>(number.radix) + digit;
  }
  return sum;
}

bool wellFormed(const Digits& number) {
  // Empty digits are refused here, which covers "", "+", "-" and a bare "0x".
  return !number.digits.empty() &&
         std::all_of(number.digits.begin(), number.digits.end(),
                     [&](char c) { return digitValue(c, number.radix) >= 0; });
}

struct Decoded {
  char32_t codePoint = 0;
  std::size_t length = 0;  // 0: not a well-formed UTF-8 character
};

Decoded decodeUtf8(std::string_view text) {
  // A returned length of 0 covers empty text, a lone continuation byte or a lead byte of 0xF8 or
  // above (no length matches), truncated input, and a byte without the 10xxxxxx continuation
  // pattern.
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t codePoint = 0, smallest = 0;
  if ((lead & 0xE0) == 0xC0) length = 2, codePoint = lead & 0x1F, smallest = 0x80;
  if ((lead & 0xF0) == 0xE0) length = 3, codePoint = lead & 0x0F, smallest = 0x800;
  if ((lead & 0xF8) == 0xF0) length = 4, codePoint = lead & 0x07, smallest = 0x10000;
  // A sequence cut short by the end of the text is malformed here; quote then escapes its bytes
  // one at a time.
  if (length == 0 || text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {};
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and numbers beyond Unicode are not UTF-8.
  if (codePoint < smallest || codePoint > 0x10FFFF) return {};
  // Code points in the UTF-16 surrogate range are refused even when the byte pattern is valid.
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return {};
  return {codePoint, length};
}

struct Range {
  // Both bounds are inclusive.
  char32_t first, last;
};

// Beyond the controls, what a terminal would not show as a visible
// character: spaces other than " ", line and paragraph separators, invisible
// format characters and private-use characters.
constexpr std::array<Range, 21> kUnprintable = {{
    {0x00A0, 0x00A0},    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},    {0x070F, 0x070F},   {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},    {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},
    {0xE000, 0xF8FF},    {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0x110BD, 0x110BD},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
    {0xF0000, 0x10FFFF},
}};

bool isPrintable(char32_t codePoint) {
  // Below 0xA0, only 0x20 to 0x7E count as printable, so DEL and the C1 controls from 0x80 to 0x9F
  // are escaped. Higher code points are checked against the table by a linear scan.
  if (codePoint < 0xA0) return codePoint >= 0x20 && codePoint < 0x7F;
  return std::none_of(kUnprintable.begin(), kUnprintable.end(), [&](const Range& range) {
    return codePoint >= range.first && codePoint <= range.last;
  });
}

// Writes `width` lowercase hex digits, highest first. For value 0x7f and width 2, the shifts are 4
// and then 0, which gives "\x7f". Callers pick a width large enough for the value, because higher
// digits would be dropped.
void appendHex(std::string& out, char kind, char32_t value, int width) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '\\';
  out += kind;
  for (int shift = 4 * (width - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

const char* shortEscape(char32_t codePoint) {
  switch (codePoint) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\v':
      return "\\v";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    default:
      return nullptr;
  }
}

void appendCharacter(std::string& out, const Decoded& character, std::string_view raw) {
  const char32_t codePoint = character.codePoint;
  // Short escapes are tried before printability, so the quote and the backslash are escaped even
  // though both are printable.
  if (const char* escape = shortEscape(codePoint)) {
    out += escape;
  } else if (isPrintable(codePoint)) {
    // `raw` begins at this character, so the original bytes are copied rather than encoded again.
    out += raw.substr(0, character.length);
  } else if (codePoint < 0x80) {
    appendHex(out, 'x', codePoint, 2);
  } else if (codePoint < 0x10000) {
    appendHex(out, 'u', codePoint, 4);
  } else {
    appendHex(out, 'U', codePoint, 8);
  }
}

}  // namespace

base::Result<std::int64_t> parseInteger(std::string_view text) {
  const Digits number = splitNumber(text);
  if (!wellFormed(number)) return base::Error{"not a valid number: " + std::string(text)};
  // The limit is 2^63 - 1 for positive values and 2^63 for negative ones, so
  // "-9223372036854775808" fits while "9223372036854775808" does not.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) +
                              (number.negative ? 1 : 0);
  const std::optional<std::uint64_t> value = magnitude(number);
  // Overflow past 64 bits and exceeding the signed limit both produce the same range error.
  if (!value || *value > limit) return base::Error{"value out of range: " + std::string(text)};
  // Unsigned negation keeps -2^63 representable on its way back.
  return static_cast<std::int64_t>(number.negative ? 0 - *value : *value);
}

std::optional<bool> parseBool(std::string_view text) {
  const std::string word = base::asciiLower(text);
  // The comparison works on lowercased text, so "TRUE" and "oN" match. The empty word is true,
  // which is what a bare "--flag=" gives.
  if (word.empty() || word == "1" || word == "t" || word == "true" || word == "on") return true;
  if (word == "0" || word == "f" || word == "false" || word == "off") return false;
  return std::nullopt;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  // Every iteration consumes at least one byte, so the loop ends, and the closing quote is always
  // appended.
  while (!text.empty()) {
    const Decoded character = decodeUtf8(text);
    if (character.length == 0) {
      // Only the first byte of a malformed sequence is escaped, and decoding resumes at the next
      // byte. This lets valid characters that follow, as in "a", a cut sequence, then "z", come
      // out unchanged.
      appendHex(out, 'x', static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    appendCharacter(out, character, text);
    text.remove_prefix(character.length);
  }
  out += '"';
  return out;
}

std::size_t utf8Length(std::string_view text) {
  return decodeUtf8(text).length;
}

}  // namespace optparse
