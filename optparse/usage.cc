// The usage screen of an OptionSet.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "optparse/convert.h"
#include "optparse/optparse.h"

namespace optparse {
namespace {

// Usage names longer than this stand on a line of their own and do not
// widen the column.
constexpr std::size_t kWidestColumn = 17;
constexpr std::size_t kNarrowestColumn = 4;
// The display width of 80 less the help column of 20.
constexpr std::size_t kHelpWidth = 60;

struct Entry {
  char letter;
  std::string_view longName;
  std::string_view help;
  std::string_view paramName;
  bool takesValue;
};

// Sorted by letter and long name without regard to case; exact comparison
// breaks ties.
bool sortsBefore(const Entry& a, const Entry& b) {
  const std::string keyA = a.letter + std::string(a.longName);
  const std::string keyB = b.letter + std::string(b.longName);
  const std::string lowerA = base::asciiLower(keyA), lowerB = base::asciiLower(keyB);
  return lowerA != lowerB ? lowerA < lowerB : keyA < keyB;
}

std::string summaryLine(std::string_view programName, const std::vector<Entry>& entries) {
  std::string flags, values;
  for (const Entry& entry : entries) {
    if (!entry.takesValue) flags += entry.letter;
    if (entry.takesValue)
      values += " [-" + std::string(1, entry.letter) + " " + std::string(entry.paramName) + "]";
  }
  std::string line = "Usage: " + std::string(programName);
  if (!flags.empty()) line += " [-" + flags + "]";
  return line + values + " [parameters ...]\n";
}

std::string usageName(const Entry& entry) {
  std::string name{'-', entry.letter};
  name.append(", --").append(entry.longName);
  if (entry.takesValue) name.append("=").append(entry.paramName);
  return name;
}

std::size_t columnWidth(const std::vector<Entry>& entries) {
  std::size_t width = kNarrowestColumn;
  for (const Entry& entry : entries) {
    const std::size_t length = usageName(entry).size();
    if (length <= kWidestColumn) width = std::max(width, length);
  }
  return width;
}

std::string_view trimmed(std::string_view text) {
  return base::trimmed(text, " \t\n\r\f\v");
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    lines.emplace_back(text.substr(start, end - start));
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

// Where the line starting at `pos` of `text` ends: at the last space that
// leaves it at most kHelpWidth long, or after a longer first word.
std::size_t lineEnd(std::string_view text, std::size_t pos) {
  if (text.size() - pos <= kHelpWidth) return text.size();
  const std::size_t space = text.rfind(' ', pos + kHelpWidth);
  if (space != std::string_view::npos && space > pos) return space;
  return std::min(text.find(' ', pos), text.size());
}

// Breaks `text` (trimmed) at spaces; the spaces at a break are dropped.
std::vector<std::string> wrapped(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = lineEnd(text, pos);
    lines.emplace_back(trimmed(text.substr(pos, end - pos)));
    pos = std::min(text.find_first_not_of(' ', end), text.size());
  }
  return lines;
}

std::vector<std::string> helpLines(std::string_view help) {
  const std::string_view text = trimmed(help);
  if (text.empty()) return {};
  return text.find('\n') != std::string_view::npos ? splitLines(text) : wrapped(text);
}

std::string optionLines(const Entry& entry, std::size_t width) {
  const std::vector<std::string> lines = helpLines(entry.help);
  const std::string name = usageName(entry);
  std::string text = " " + name;
  std::size_t next = 0;
  if (!lines.empty() && name.size() <= width) {
    text += std::string(width - name.size() + 2, ' ') + lines[next++];
  }
  text += '\n';
  for (; next < lines.size(); ++next) text += std::string(width + 3, ' ') + lines[next] + '\n';
  return text;
}

}  // namespace

std::string OptionSet::usage(std::string_view programName) const {
  std::vector<Entry> entries;
  for (const Option& option : options_) {
    entries.push_back(
        {option.letter, option.longName, option.help, option.paramName, takesValue(option.kind)});
  }
  std::stable_sort(entries.begin(), entries.end(), sortsBefore);
  std::string screen = summaryLine(programName, entries);
  const std::size_t width = columnWidth(entries);
  for (const Entry& entry : entries) screen += optionLines(entry, width);
  return screen;
}

}  // namespace optparse
