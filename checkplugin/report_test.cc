/*
 * Tests the report module of the check plugin. They cover how numbers, thresholds and state names
 * are written, how a CheckReport ranks its messages into an overall state and one output line, how
 * every text it takes is made line-safe, and how performance items are written or refused.
 * conclude ends the process, so those cases run in a child, and the tests compare its standard
 * output, standard error and exit code.
 */
#include "checkplugin/report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "testsupport/run_process.h"

namespace checkplugin {
namespace {

// Infinite and NaN values, used for the non-finite cases below.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using State = ServiceState;

// One double and the text numberText is expected to give for it.
struct Formatted {
  double value;
  std::string text;
};

// Each text has the fewest digits that read back as the same double, and never uses an exponent.
// So 0.1 + 0.2 needs 17 digits, 1e21 is written out in full, and 1.2345678901234568e17 ends in a
// padding zero. The literal 9007199254740993.0 cannot be held exactly and rounds to 2^53, which
// prints as 9007199254740992.
TEST(NumberText, IsShortestRoundTripInFixedNotation) {
  const Formatted cases[] = {
      {21.5, "21.5"},
      {100, "100"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {1.5e-7, "0.00000015"},
      {1e21, "1000000000000000000000"},
      {1.2345678901234568e17, "123456789012345680"},
      {-12.25, "-12.25"},
      {0, "0"},
      {-0.0, "-0"},
      {1e23, "100000000000000000000000"},
      {21.456, "21.456"},
      {-0.5, "-0.5"},
      {1, "1"},
      {10, "10"},
      {123.456, "123.456"},
      {9007199254740993.0, "9007199254740992"},
      {0.001, "0.001"},
  };
  // The value is streamed on failure, so the failing case is named.
  for (const Formatted& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.value;
}

TEST(NumberText, CoversTheExtremesOfDouble) {
  const double smallest = std::numeric_limits<double>::denorm_min();
  // denorm_min is about 4.9e-324, and its shortest round-trip digit is a 5 at the 324th decimal
  // place, which leaves 323 zeros after the point.
  EXPECT_EQ(numberText(smallest), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(numberText(-smallest), "-0." + std::string(323, '0') + "5");
  const double largest = std::numeric_limits<double>::max();
  // max is about 1.7976931348623157e308: 17 significant digits followed by 292 zeros make the 309
  // digits of its integer part.
  EXPECT_EQ(numberText(largest), "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(numberText(-largest), "-17976931348623157" + std::string(292, '0'));
}

TEST(NumberText, ReadsBackAsTheSameDouble) {
  for (double value : {0.1 + 0.2, 1.0 / 3, 2.0 / 3, 1e-300, 6.02214076e23, 4.35e-12, 98765.4321}) {
    // std::stod reads the text back, and the test expects the exact same double.
    EXPECT_EQ(std::stod(numberText(value)), value) << numberText(value);
  }
}

// thresholdText yields an empty text when there is no number or the number is not finite. Finite
// values are written as numberText writes them, so the sign of -0 is kept.
TEST(ThresholdText, IsEmptyForUnsetAndNonFiniteNumbers) {
  EXPECT_EQ(thresholdText(std::nullopt), "");
  EXPECT_EQ(thresholdText(kInf), "");
  EXPECT_EQ(thresholdText(-kInf), "");
  EXPECT_EQ(thresholdText(kNaN), "");
  EXPECT_EQ(thresholdText(-0.0), "-0");
  EXPECT_EQ(thresholdText(1e21), "1000000000000000000000");
}

TEST(StateName, NamesEveryState) {
  EXPECT_EQ(stateName(State::OK), "OK");
  EXPECT_EQ(stateName(State::WARNING), "WARNING");
  EXPECT_EQ(stateName(State::CRITICAL), "CRITICAL");
  EXPECT_EQ(stateName(State::UNKNOWN), "UNKNOWN");
}

// A sequence of messages, with the overall state and the line expected after adding them in order.
struct MessageRun {
  std::vector<CheckMessage> messages;
  State overall;
  std::string line;
};

// Under the default severities, UNKNOWN outranks CRITICAL, which outranks WARNING, which outranks
// OK. Only messages of the winning state reach the line, joined by ", ". With no message the state
// is OK and nothing follows "OK: ". Empty texts still take their place in the join.
TEST(CheckReport, OverallStateAndLineFollowTheMostSevereMessages) {
  const MessageRun cases[] = {
      {{}, State::OK, "OK: "},
      {{{State::OK, "first"}, {State::CRITICAL, "second"}, {State::OK, "third"}},
       State::CRITICAL,
       "CRITICAL: second"},
      {{{State::WARNING, "w1"}, {State::OK, "fine"}, {State::WARNING, "w2"}},
       State::WARNING,
       "WARNING: w1, w2"},
      {{{State::OK, "a"}, {State::OK, "b"}, {State::OK, "c"}}, State::OK, "OK: a, b, c"},
      {{{State::CRITICAL, "c"}, {State::WARNING, "w"}}, State::CRITICAL, "CRITICAL: c"},
      {{{State::UNKNOWN, "u"}, {State::CRITICAL, "c"}}, State::UNKNOWN, "UNKNOWN: u"},
      {{{State::CRITICAL, "c1"}, {State::CRITICAL, "c2"}}, State::CRITICAL, "CRITICAL: c1, c2"},
      {{{State::OK, "a|b;c\nd"}}, State::OK, "OK: a/b;c d"},
      {{{State::OK, ""}, {State::OK, ""}}, State::OK, "OK: , "},
  };
  for (const MessageRun& c : cases) {
    // A fresh report for each case, so no message carries over.
    CheckReport report(defaultSeverities());
    for (const CheckMessage& m : c.messages) report.addMessage(m.state, m.text);
    EXPECT_EQ(report.overallState(), c.overall) << c.line;
    EXPECT_EQ(report.outputLine(), c.line);
    // messages() keeps every message added, including those left out of the line.
    EXPECT_EQ(report.messages().size(), c.messages.size());
  }
}

// A text as the report keeps it.
std::string shown(const std::string& text) {
  // Going through addMessage shows the cleaning the report itself applies on intake.
  CheckReport report(defaultSeverities());
  report.addMessage(State::OK, text);
  return report.messages().front().text;
}

// The text "|" becomes "/". ASCII controls, NUL, DEL, C1 controls and U+2028/U+2029 each become
// one space, while U+00A0 and U+2027 stay. Each byte that is not part of valid UTF-8 becomes its
// own U+FFFD, so the overlong "\xc0\xaf" gives two. In "\xc2|" the lead byte is cut short by "|",
// which is still turned into "/".
TEST(LineSafe, KeepsSafeTextsAndMakesEveryOtherOneValidUtf8OnOneLine) {
  const std::string kAlreadySafe = "Room Temp; 21 \u00B0C, caf\u00E9 \u6E29\u5EA6 \U0001F321";
  const struct {
    std::string text;
    std::string safe;
  } cases[] = {
      {"", ""},
      {kAlreadySafe, kAlreadySafe},
      {"a|b", "a/b"},
      {"a\nb\rc\td\x7f"
       "e\x01",
       "a b c d e "},
      {std::string("a\0b", 3), "a b"},
      // C1 controls and the line and paragraph separators.
      {"a\u0085b\u0080c\u009Fd\u00A0e", "a b c d\u00A0e"},
      {"a\u2028b\u2029c\u2027d", "a b c\u2027d"},
      // Bytes of no UTF-8: stray continuations, lone leads, overlong forms,
      // surrogates, beyond U+10FFFF, a character cut short.
      {"a\x80"
       "b\xbf",
       "a\uFFFDb\uFFFD"},
      {"\xff\xfe", "\uFFFD\uFFFD"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},
      {"\xe0\x80\xaf", "\uFFFD\uFFFD\uFFFD"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"ab\xe2\x82", "ab\uFFFD\uFFFD"},
      {"\xc2|", "\uFFFD/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.text), c.safe) << c.text;
    // Cleaning is idempotent: a text that has been cleaned is left unchanged by a second pass.
    EXPECT_EQ(shown(shown(c.text)), c.safe) << c.text;
    // Below its byte limit, outsideText cleans exactly as the report does.
    EXPECT_EQ(outsideText(c.text), c.safe) << c.text;
  }
}

// kOutsideTextBytes caps the cleaned text, and the cut drops any character that would not fit
// whole.
TEST(OutsideText, IsCutAtItsLimitNeverInsideACharacter) {
  const std::string e = "\u00E9";  // two bytes
  // Short of the limit by `bytes`.
  const auto shortBy = [](std::size_t bytes) {
    // A text of plain ASCII bytes that leaves `bytes` bytes free below the limit.
    return std::string(kOutsideTextBytes - bytes, 'a');
  };
  EXPECT_EQ(outsideText(shortBy(0) + "b"), shortBy(0));
  EXPECT_EQ(outsideText(shortBy(0)), shortBy(0));
  // One byte is free but é takes two, so both é characters are dropped.
  EXPECT_EQ(outsideText(shortBy(1) + e + e), shortBy(1));
  EXPECT_EQ(outsideText(shortBy(2) + e + e), shortBy(2) + e);
  EXPECT_EQ(outsideText(shortBy(2) + "\xff"), shortBy(2));  // U+FFFD takes three bytes
  EXPECT_EQ(outsideText(shortBy(3) + "\xff"), shortBy(3) + "\uFFFD");
  // Cleaning comes before the cut: the two-byte U+0085 becomes a one-byte space, so " b" fits in
  // the two free bytes.
  EXPECT_EQ(outsideText(shortBy(2) + "\u0085b"), shortBy(2) + " b");
}

// The report makes every text line-safe itself: no caller can forget it.
TEST(CheckReport, EveryTextItTakesIsLineSafe) {
  CheckReport report(defaultSeverities());
  // The message, the performance label and the long output are each cleaned when added.
  report.addMessage(State::OK, "a|b\u2028c");
  // The label is quoted in the expected output because its line feed became a space during
  // cleaning.
  ASSERT_TRUE(report.addPerfItem("l|a\nb\xff", "", 1).ok());
  report.addLongOutput("x\ny|z\u0085");
  // outputText puts each long-output line after the main line, each ending in a line feed.
  EXPECT_EQ(report.outputText(), "OK: a/b c | 'l/a b\uFFFD'=1;;;;\nx y/z \n");
}

TEST(CheckReport, LinePrintsOnlyMessagesOfTheVerySameState) {
  // WARNING and CRITICAL equally severe: the later CRITICAL does not take over,
  // and it stays out of the line.
  SeverityTable table = {
      {{State::OK, 0}, {State::WARNING, 2}, {State::CRITICAL, 2}, {State::UNKNOWN, 3}}};
  // Under this table, a state of equal rank does not replace the one already reached.
  CheckReport report(table);
  report.addMessage(State::WARNING, "w");
  report.addMessage(State::CRITICAL, "c");
  EXPECT_EQ(report.overallState(), State::WARNING);
  EXPECT_EQ(report.outputLine(), "WARNING: w");
}

// Here CRITICAL ranks above UNKNOWN, so the table, not the defaults, picks the winner.
TEST(CheckReport, SeverityTableDecidesWhichStateWins) {
  SeverityTable table = {
      {{State::OK, 0}, {State::WARNING, 1}, {State::CRITICAL, 3}, {State::UNKNOWN, 2}}};
  CheckReport report(table);
  report.addMessage(State::CRITICAL, "c");
  report.addMessage(State::UNKNOWN, "u");
  EXPECT_EQ(report.overallState(), State::CRITICAL);
}

struct Item {
  std::string label;
  std::string unit;
  double value;
  std::vector<double> numbers;  // passed as min, max, warn, crit
  std::string text;
};

// Maps the count of numbers onto the matching addPerfItem call; the tests use counts 0, 2, 4 and
// 5.
base::Status addItem(CheckReport& report, const Item& item) {
  const std::vector<double>& n = item.numbers;
  switch (n.size()) {
    case 0:
      return report.addPerfItem(item.label, item.unit, item.value);
    case 2:
      return report.addPerfItem(item.label, item.unit, item.value, {n[0], n[1]});
    case 4:
      return report.addPerfItem(item.label, item.unit, item.value, {n[0], n[1], n[2], n[3]});
    default:
      return report.addPerfItem(item.label, item.unit, item.value, {n[0], n[1], n[2], n[3], n[4]});
  }
}

// Numbers go in as min, max, warn, crit, but a field is written as value+unit;warn;crit;min;max.
// Non-finite numbers leave their field empty, and a fifth number does not show. Labels with a
// space, "=" or a quote are single-quoted with each inner quote doubled. So "''" becomes an
// opening quote, four quotes, and a closing quote: six in all.
TEST(CheckReport, WritesPerformanceItems) {
  const Item cases[] = {
      {"t", "", 21.5, {}, "t=21.5;;;;"},
      {"t", "", 21.5, {0, 50, 30, 40}, "t=21.5;30;40;0;50"},
      {"t", "", 21.5, {0, 50}, "t=21.5;;;0;50"},
      {"t", "", 21.5, {0, 50, 30, 40, 99}, "t=21.5;30;40;0;50"},
      {"t", "", 21.5, {kNaN, kInf, -kInf, 40}, "t=21.5;;40;;"},
      {"t", "MB", 100, {}, "t=100MB;;;;"},
      {"t", "%", -0.0, {}, "t=-0%;;;;"},
      {"t", "c", 1e21, {}, "t=1000000000000000000000c;;;;"},
      {"Temp|x;y", "", 1, {}, "Temp/x;y=1;;;;"},  // a "|" would end the performance data
      {"", "", 1, {}, "=1;;;;"},
      // Performance-data parsers split at spaces and "=": such labels are quoted.
      {"Room Temp", "", 21.456, {}, "'Room Temp'=21.456;;;;"},
      {"it's", "", 1, {}, "'it''s'=1;;;;"},
      {"a=b", "", 1, {}, "'a=b'=1;;;;"},
      {"''", "", 1, {}, "''''''=1;;;;"},
  };
  for (const Item& c : cases) {
    CheckReport report(defaultSeverities());
    report.addMessage(State::OK, "m");
    ASSERT_TRUE(addItem(report, c).ok()) << c.text;
    // Performance data follows the message after " | ".
    EXPECT_EQ(report.outputLine(), "OK: m | " + c.text);
  }
}

// Only a fixed set of unit names is accepted, in any letter case, and the unit is kept exactly as
// given.
TEST(CheckReport, AcceptsTheUnitsInAnyLetterCase) {
  for (std::string unit : {"",  "s", "ms", "us", "%", "b",  "kb", "mb", "gb", "tb",
                           "c", "S", "Ms", "US", "B", "KB", "Mb", "GB", "tB", "C"}) {
    CheckReport report(defaultSeverities());
    EXPECT_TRUE(report.addPerfItem("t", unit, 1).ok()) << unit;
    ASSERT_EQ(report.perfItems().size(), 1u);
    EXPECT_EQ(report.perfItems()[0].unit, unit);
  }
}

// The unit is checked before the value, so "K" with NaN reports the unit. A refused item is not
// kept and leaves the line as it was.
TEST(CheckReport, RefusesBadUnitsAndNonFiniteValues) {
  const Item cases[] = {
      {"t", "K", 1, {}, "Invalid unit K"},
      {"t", "kB ", 1, {}, "Invalid unit kB "},
      {"t", "min", 1, {}, "Invalid unit min"},
      {"t", "K", kNaN, {}, "Invalid unit K"},
      {"t", "", kNaN, {}, "Perfdata value may not be infinity or NaN: NaN."},
      {"t", "", kInf, {}, "Perfdata value may not be infinity or NaN: +Inf."},
      {"t", "", -kInf, {}, "Perfdata value may not be infinity or NaN: -Inf."},
  };
  for (const Item& c : cases) {
    CheckReport report(defaultSeverities());
    report.addMessage(State::OK, "m");
    base::Status status = addItem(report, c);
    EXPECT_EQ(status.message(), c.text);
    EXPECT_TRUE(report.perfItems().empty());
    EXPECT_EQ(report.outputLine(), "OK: m");
  }
}

TEST(CheckReport, KeepsItemsInOrder) {
  CheckReport report(defaultSeverities());
  report.addMessage(State::WARNING, "w");
  ASSERT_TRUE(report.addPerfItem("a", "s", 1.5).ok());
  ASSERT_TRUE(report.addPerfItem("b", "", 2, {1, 2}).ok());
  // Items appear in the order they were added, separated by single spaces.
  EXPECT_EQ(report.outputLine(), "WARNING: w | a=1.5s;;;; b=2;;;1;2");
}

// One way of ending a report, with the line and exit code expected from it.
struct Conclusion {
  std::string name;
  std::function<void(CheckReport&)> run;
  std::string line;
  int exit_code;
};

// The exit code follows the state: 0 for OK, 1 for WARNING, 2 for CRITICAL and 3 for UNKNOWN. With
// no message, conclude reports UNKNOWN. A panic text becomes an UNKNOWN message that replaces
// lower states but joins any UNKNOWN already present. abortWith discards earlier messages.
TEST(CheckReport, ConcludeWritesTheLineAndExitsWithTheState) {
  const Conclusion cases[] = {
      {"empty", [](CheckReport& r) { r.conclude(); }, "UNKNOWN: no check result specified", 3},
      {"only items",
       [](CheckReport& r) {
         (void)r.addPerfItem("t", "", 21.5);
         r.conclude();
       },
       "UNKNOWN: no check result specified | t=21.5;;;;", 3},
      {"ok",
       [](CheckReport& r) {
         r.addMessage(State::OK, "m");
         (void)r.addPerfItem("t", "", 21.5);
         r.conclude();
       },
       "OK: m | t=21.5;;;;", 0},
      {"warning",
       [](CheckReport& r) {
         r.addMessage(State::WARNING, "w");
         r.addMessage(State::OK, "m");
         r.conclude();
       },
       "WARNING: w", 1},
      {"panic", [](CheckReport& r) { r.conclude("runtime error: index out of range"); },
       "UNKNOWN: check panicked: runtime error: index out of range", 3},
      {"panic after warning",
       [](CheckReport& r) {
         r.addMessage(State::WARNING, "w");
         (void)r.addPerfItem("t", "", 1);
         r.conclude("boom");
       },
       "UNKNOWN: check panicked: boom | t=1;;;;", 3},
      {"panic after unknown",
       [](CheckReport& r) {
         r.addMessage(State::UNKNOWN, "u");
         r.conclude("boom");
       },
       "UNKNOWN: u, check panicked: boom", 3},
      {"abort",
       [](CheckReport& r) {
         r.addMessage(State::OK, "m");
         r.abortWith(State::CRITICAL, "stop");
       },
       "CRITICAL: stop", 2},
      {"long output after the line, in the order added",
       [](CheckReport& r) {
         r.addLongOutput("first");
         r.addMessage(State::WARNING, "w");
         (void)r.addPerfItem("t", "", 1);
         r.addLongOutput("second");
         r.conclude();
       },
       "WARNING: w | t=1;;;;\nfirst\nsecond", 1},
  };
  for (const Conclusion& c : cases) {
    // runInChild captures the child's standard output, standard error and exit code, because the
    // report ends the process it runs in.
    testsupport::ProcessResult ending = testsupport::runInChild([&] {
      CheckReport report(defaultSeverities());
      c.run(report);
    });
    EXPECT_EQ(ending.standardOutput, c.line + "\n") << c.name;
    EXPECT_EQ(ending.standardError, "") << c.name;
    EXPECT_EQ(ending.exitCode, c.exit_code) << c.name;
  }
}

TEST(CheckReport, ConcludeWritesLongLinesWhole) {
  // Longer than a pipe's buffer, so the write is only partial at first.
  const std::string text(200000, 'x');
  // The test expects every byte of the long line to arrive, followed by its line feed.
  testsupport::ProcessResult ending = testsupport::runInChild([&] {
    CheckReport report(defaultSeverities());
    report.addMessage(State::OK, text);
    report.conclude();
  });
  EXPECT_EQ(ending.standardOutput, "OK: " + text + "\n");
  EXPECT_EQ(ending.exitCode, 0);
}

TEST(CheckReport, ConcludeKeepsTheExitCodeWhenNobodyReads) {
  // With the output reader gone, writing the line cannot succeed, yet the WARNING exit code 1 must
  // still come through.
  testsupport::ProcessResult ending = testsupport::runInChild(
      [] {
        CheckReport report(defaultSeverities());
        report.addMessage(State::WARNING, "w");
        report.conclude();
      },
      std::chrono::seconds(5), /*outputReaderGone=*/true);
  EXPECT_EQ(ending.exitCode, 1);
}

}  // namespace
}  // namespace checkplugin
