#include "checkplugin/report.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/text.h"
#include "base/write_all.h"

namespace checkplugin {
namespace {

constexpr std::string_view kAcceptedUnits[] = {"",   "s",  "ms", "us", "%", "b",
                                               "kb", "mb", "gb", "tb", "c"};

bool isAcceptedUnit(std::string_view unit) {
  return std::ranges::any_of(
      kAcceptedUnits, [unit](std::string_view u) { return base::equalsIgnoringCase(unit, u); });
}

// Performance-data parsers split items at spaces and labels at "=", so such
// labels go inside single quotes, with quotes in them doubled.
std::string labelText(std::string_view label) {
  if (label.find_first_of(" ='") == std::string_view::npos) return std::string(label);
  std::string quoted = "'";
  for (char c : label) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  quoted += '\'';
  return quoted;
}

std::string itemText(const PerfItem& item) {
  return labelText(item.label) + "=" + numberText(item.value) + item.unit + ";" +
         thresholdText(item.warn) + ";" + thresholdText(item.crit) + ";" + thresholdText(item.min) +
         ";" + thresholdText(item.max);
}

std::optional<double> numberAt(std::initializer_list<double> numbers, size_t index) {
  if (index >= numbers.size()) return std::nullopt;
  return numbers.begin()[index];
}

// The shortest round-trip digits of a finite double with its decimal
// exponent, as in d.ddd x 10^exponent.
struct Digits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// libstdc++'s fixed format prints the exact binary value of large numbers
// (1e23 as 99999999999999991611392); the scientific format gives the
// shortest digits, which are laid out by hand.
Digits shortestDigits(double value) {
  char buffer[32];
  char* end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  Digits result;
  result.negative = text.front() == '-';
  if (result.negative) text.remove_prefix(1);
  size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') result.digits += c;
  }
  std::string_view exponent = text.substr(e + 1);
  if (exponent.front() == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), result.exponent);
  return result;
}

std::string fixedNotation(const Digits& d) {
  std::string text = d.negative ? "-" : "";
  int point = d.exponent + 1;  // digits before the decimal point
  int count = static_cast<int>(d.digits.size());
  if (point <= 0) {
    text += "0.";
    text.append(static_cast<size_t>(-point), '0');
    text += d.digits;
  } else if (point >= count) {
    text += d.digits;
    text.append(static_cast<size_t>(point - count), '0');
  } else {
    text.append(d.digits, 0, static_cast<size_t>(point));
    text += '.';
    text.append(d.digits, static_cast<size_t>(point));
  }
  return text;
}

std::string nonFiniteText(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "+Inf" : "-Inf";
}

// The length of the valid UTF-8 character that `text` starts with, 0 if it
// starts with none: no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t utf8CharacterLength(std::string_view text) {
  const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Returns true iff the character `c` (one valid UTF-8 character) breaks a
// line somewhere: a C0 or C1 control, DEL, or the line and paragraph separators.
bool breaksLines(std::string_view c) {
  const unsigned lead = static_cast<unsigned char>(c[0]);
  if (c.size() == 1) return lead < 0x20 || lead == 0x7F;
  if (c.size() == 2) return lead == 0xC2 && static_cast<unsigned char>(c[1]) <= 0x9F;
  return c == "\u2028" || c == "\u2029";
}

constexpr std::string_view kReplacementCharacter = "\uFFFD";

// `text` as it may stand in the output (see CheckReport), cut to its first
// `limit` bytes, fewer where the cut would split a character.
std::string lineSafe(std::string_view text, std::size_t limit = std::string_view::npos) {
  std::string safe;
  safe.reserve(std::min(text.size(), limit));
  // Made safe only until the limit is passed: a character past it is cut.
  while (!text.empty() && safe.size() <= limit) {
    const std::size_t length = utf8CharacterLength(text);
    std::string_view piece = length == 0 ? kReplacementCharacter : text.substr(0, length);
    if (piece == "|") piece = "/";
    if (length != 0 && breaksLines(piece)) piece = " ";
    safe += piece;
    text.remove_prefix(std::max<std::size_t>(length, 1));
  }
  safe.resize(base::utf8Prefix(safe, limit).size());
  return safe;
}

}  // namespace

std::string_view stateName(ServiceState state) {
  switch (state) {
    case ServiceState::OK:
      return "OK";
    case ServiceState::WARNING:
      return "WARNING";
    case ServiceState::CRITICAL:
      return "CRITICAL";
    case ServiceState::UNKNOWN:
      return "UNKNOWN";
  }
  return "UNKNOWN";
}

SeverityTable defaultSeverities() {
  return {{{ServiceState::OK, 0},
           {ServiceState::WARNING, 1},
           {ServiceState::CRITICAL, 2},
           {ServiceState::UNKNOWN, 3}}};
}

CheckReport::CheckReport(SeverityTable severities) : severities_(severities) {}

std::uint64_t CheckReport::severityOf(ServiceState state) const {
  for (const StateSeverity& entry : severities_) {
    if (entry.state == state) return entry.severity;
  }
  return 0;
}

void CheckReport::addMessage(ServiceState state, std::string text) {
  messages_.push_back({state, lineSafe(text)});
  if (severityOf(state) > severityOf(overallState_)) overallState_ = state;
}

base::Status CheckReport::addPerfItem(std::string label, std::string unit, double value,
                                      std::initializer_list<double> numbers) {
  if (!isAcceptedUnit(unit)) return base::Error{"Invalid unit " + unit};
  if (!std::isfinite(value)) {
    return base::Error{"Perfdata value may not be infinity or NaN: " + nonFiniteText(value) + "."};
  }
  perfItems_.push_back({lineSafe(label), value, std::move(unit), numberAt(numbers, 0),
                        numberAt(numbers, 1), numberAt(numbers, 2), numberAt(numbers, 3)});
  return {};
}

void CheckReport::addLongOutput(std::string line) {
  longOutput_.push_back(lineSafe(line));
}

void CheckReport::abortWith(ServiceState state, std::string text) {
  addMessage(state, std::move(text));
  conclude();
}

void CheckReport::conclude(std::optional<std::string> failure) {
  if (failure) abortWith(ServiceState::UNKNOWN, "check panicked: " + *failure);
  if (messages_.empty()) addMessage(ServiceState::UNKNOWN, "no check result specified");
  base::writeAll(STDOUT_FILENO, outputText());
  _exit(static_cast<int>(overallState_));
}

std::string CheckReport::outputLine() const {
  std::string line(stateName(overallState_));
  line += ": ";
  std::string_view separator;
  for (const CheckMessage& message : messages_) {
    if (message.state != overallState_) continue;
    line.append(separator).append(message.text);
    separator = ", ";
  }
  if (!perfItems_.empty()) line += " |";
  for (const PerfItem& item : perfItems_) line.append(" ").append(itemText(item));
  return line;
}

std::string CheckReport::outputText() const {
  std::string text = outputLine() + "\n";
  for (const std::string& line : longOutput_) text.append(line).append("\n");
  return text;
}

std::string numberText(double value) {
  if (!std::isfinite(value)) return nonFiniteText(value);
  return fixedNotation(shortestDigits(value));
}

std::string outsideText(std::string_view text) {
  return lineSafe(text, kOutsideTextBytes);
}

std::string thresholdText(std::optional<double> number) {
  if (!number || !std::isfinite(*number)) return "";
  return numberText(*number);
}

}  // namespace checkplugin
