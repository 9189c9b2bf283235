// The result collector of one check run and the status line it ends in.
//
// A run adds messages and performance items in any order; `conclude` then
// prints one status line ("STATE: texts | perfdata") and ends the process
// with the state's number as its exit code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace checkplugin {

// The four plugin states; the number is also the process exit code.
enum class ServiceState : std::uint64_t { OK = 0, WARNING = 1, CRITICAL = 2, UNKNOWN = 3 };

// Returns "OK", "WARNING", "CRITICAL" or "UNKNOWN".
std::string_view stateName(ServiceState state);

// One finding of the run.
struct CheckMessage {
  ServiceState state;
  std::string text;
};

// One performance-data item. `value` is always finite; each of the four
// numbers is unset or holds a number, possibly a non-finite one.
struct PerfItem {
  std::string label;
  double value = 0;
  std::string unit;
  std::optional<double> min, max, warn, crit;
};

// How severe a state is; a larger number is more severe.
struct StateSeverity {
  ServiceState state;
  std::uint64_t severity;
};
using SeverityTable = std::array<StateSeverity, 4>;

// OK 0, WARNING 1, CRITICAL 2, UNKNOWN 3: UNKNOWN outranks CRITICAL.
SeverityTable defaultSeverities();

// Every text a report takes (messages, performance labels, lines of long
// output) it makes line-safe, whoever sent it: there "|" starts the
// performance data and a line break the long output, and programs that
// read the output (web interfaces, notification scripts, log shippers)
// break lines at more than a line feed and choke on what is not UTF-8. So
// "|" becomes "/"; C0 and C1 controls, DEL, U+2028 and U+2029 become a
// space; each byte that is not part of a valid UTF-8 character becomes
// U+FFFD. A text that is already safe stays as it is.
class CheckReport {
 public:
  // An empty report: no messages, no items, overall state OK.
  explicit CheckReport(SeverityTable severities);

  // Appends the message, its text made line-safe; raises the overall state
  // to `state` iff `state` is strictly more severe than it.
  void addMessage(ServiceState state, std::string text);

  // Appends an item, its label made line-safe. `numbers` are min, max, warn
  // and crit, in that order;
  // missing ones stay unset, extra ones are ignored. Fails, appending
  // nothing, with "Invalid unit <unit>" unless the unit is one of "", s, ms,
  // us, %, B, KB, MB, GB, TB, c in any letter case, then with "Perfdata value
  // may not be infinity or NaN: <+Inf|-Inf|NaN>." for a non-finite value.
  base::Status addPerfItem(std::string label, std::string unit, double value,
                           std::initializer_list<double> numbers = {});

  // Appends a line of long output, made line-safe, printed after the status
  // line in the order added.
  void addLongOutput(std::string line);

  // Adds the message, then concludes.
  [[noreturn]] void abortWith(ServiceState state, std::string text);

  // Ends the run. A `failure` (the description of an internal failure that
  // ended the check) first becomes the UNKNOWN message "check panicked:
  // <failure>": a fault of the plugin, not an alarm about the device. A
  // report without messages gets the UNKNOWN message "no check result
  // specified". Then writes outputText() to standard output in one write
  // and ends the process with the overall state's number.
  [[noreturn]] void conclude(std::optional<std::string> failure = std::nullopt);

  // The status line without its line feed: the overall state's name, ": ",
  // the texts of the messages of exactly that state joined by ", ", then,
  // when there are items, " |" and " <item>" for each one.
  std::string outputLine() const;

  // The whole output: outputLine() and a line feed, then each line of long
  // output and a line feed.
  std::string outputText() const;

  const std::vector<CheckMessage>& messages() const { return messages_; }
  const std::vector<PerfItem>& perfItems() const { return perfItems_; }
  const std::vector<std::string>& longOutput() const { return longOutput_; }
  ServiceState overallState() const { return overallState_; }

 private:
  std::uint64_t severityOf(ServiceState state) const;

  SeverityTable severities_;
  std::vector<CheckMessage> messages_;
  std::vector<PerfItem> perfItems_;
  std::vector<std::string> longOutput_;
  ServiceState overallState_ = ServiceState::OK;
};

// Nagios keeps only the first 8 KiB of a plugin's output: a text from
// outside the plugin longer than this would push the performance data out.
inline constexpr std::size_t kOutsideTextBytes = 256;

// A text from outside the plugin (a device, a server in front of it) as it
// may stand in a report's text: line-safe, as CheckReport makes every text,
// then cut to its first kOutsideTextBytes bytes, fewer where the cut would
// split a character.
std::string outsideText(std::string_view text);

// The shortest digits that read back as exactly `value`, in fixed notation:
// no exponent, no trailing zero after the point, "-" for any set sign bit
// (so negative zero is "-0"). Non-finite values give "+Inf", "-Inf", "NaN".
std::string numberText(double value);

// Empty when `number` is unset or not finite; numberText otherwise.
std::string thresholdText(std::optional<double> number);

}  // namespace checkplugin
