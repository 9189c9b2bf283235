#include "base/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/text.h"
namespace base {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Returns the number of digits at the start of `text`.
size_t countDigits(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && isDigit(text[n])) ++n;
  return n;
}

// Returns true iff `text` (sign already removed) is digits with at most one
// point and at least one digit, then an optional exponent.
bool isPlainNumber(std::string_view text) {
  size_t integer = countDigits(text);
  size_t pos = integer;
  size_t fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    fraction = countDigits(text.substr(pos + 1));
    pos += 1 + fraction;
  }
  if (integer + fraction == 0) return false;
  if (pos == text.size()) return true;
  if (asciiLower(text[pos]) != 'e') return false;
  ++pos;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  size_t exponent = countDigits(text.substr(pos));
  return exponent > 0 && pos + exponent == text.size();
}

Result<double> readWord(std::string_view unsigned_text, bool negative, bool signed_) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (equalsIgnoringCase(unsigned_text, "inf") || equalsIgnoringCase(unsigned_text, "infinity")) {
    return negative ? -kInfinity : kInfinity;
  }
  if (!signed_ && equalsIgnoringCase(unsigned_text, "nan")) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return Error{"invalid syntax"};
}

// from_chars reports underflow and overflow alike and leaves no value; strtod
// tells them apart. Only numbers beyond a double's range take this path, and
// the syntax is already checked, so the C locale's "." is all strtod sees.
Result<double> readOutOfRange(std::string_view digits) {
  std::string copy(digits);
  double value = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(value)) return Error{"value out of range"};
  return value;
}

}  // namespace

Result<double> readDecimal(std::string_view text) {
  bool signed_ = !text.empty() && (text[0] == '+' || text[0] == '-');
  bool negative = signed_ && text[0] == '-';
  std::string_view rest = signed_ ? text.substr(1) : text;
  if (!isPlainNumber(rest)) return readWord(rest, negative, signed_);

  // from_chars takes no "+", and its own syntax is wider than ours: the
  // check above is what keeps "nan(...)" and friends out.
  std::string_view digits = text[0] == '+' ? rest : text;
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return readOutOfRange(digits);
  return value;
}

}  // namespace base
