// The rules that turn a reading into the output: which messages, in which
// order and state, when to plot, what -v adds, and how outside texts are
// made safe for the line. What needs a real device and process is in
// check_e2e_test.cc.
#include "tevranagios/check_tevra/sensor_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using checkplugin::CheckReport;

// Every reading built below carries this URL. fetchCause adds " of " and the URL only when the URL
// is not empty, so expected causes read "first fetch of " + kUrl + " failed: ...".
const std::string kUrl = "http://dev:80/tpl/document.cgi?tpl/j/current.tpl&format=xml";

// Sensor 0 of the sample device, read with `value`.
Reading measured(double value) {
  // The sample's limits act as the range 10 to 35, as the cases show: 21.456 is OK, 36.2 is
  // CRITICAL, and swapping the two limits makes 21.456 CRITICAL.
  Reading reading;
  reading.url = kUrl;
  // Two listed sensors matter only when a lookup fails. notListed(2) then gives "the device lists
  // 2 sensors, at positions 0 to 1".
  reading.sensorCount = 2;
  reading.sensorFound = true;
  reading.sensor = tevra::Sensor{"0", "Temperature", "C", 35, 10};
  // No valueError is set here, so a finite value passes all three tests in reportReading and is
  // plotted.
  reading.value = value;
  reading.deviceName = "lab1";
  return reading;
}

// The reading is taken by value, so each case changes its own copy and the base reading stays as
// built.
Reading changed(Reading reading, const std::function<void(Reading&)>& change) {
  change(reading);
  return reading;
}

// A device that answered neither fetch.
Reading unanswered(const std::string& error) {
  // With firstFetchError set and sensorCount 0, lookupCause says "no sensor list was read".
  // secondFetchFailed makes valueCause take the fetchCause path, so -v names a "second fetch"
  // rather than "no reading for sensor".
  Reading reading;
  reading.url = kUrl;
  reading.firstFetchError = error;
  reading.secondFetchFailed = true;
  reading.valueError = error;
  return reading;
}

// The sensor at the command line's position was not in the list.
Reading notListed(std::size_t sensorCount) {
  // No firstFetchError is set, so with sensorCount 0 the lookup cause is "the device lists no
  // sensors". The value error names an empty id because the sensor stays empty when it is not
  // found.
  Reading reading;
  reading.url = kUrl;
  reading.sensorCount = sensorCount;
  reading.valueError = "the first record holds no entry for sensor id \"\"";
  reading.deviceName = "lab1";
  return reading;
}

// The sensor is found with value 0, which lies outside 10 to 35, yet the expected line holds only
// the UNKNOWN message. The value error both adds that message and keeps the value out of the
// performance data.
Reading withValueError(const std::string& error) {
  return changed(measured(0), [&error](Reading& r) { r.valueError = error; });
}

// The message a failed number conversion gives, shared by the case and its expected cause.
const std::string kNotANumber =
    "the value \"n/a\" of the first record's entry for sensor id \"0\" is not a number";

// One case is checked twice: without -v it must print just `line`, and with -v `line` followed by
// each cause on a line of its own, in the order the findings were added.
struct ReadingCase {
  std::string name;
  Reading reading;
  std::vector<std::string> options;  // after -H dev
  std::string line;                  // the status line, with or without -v
  std::vector<std::string> causes;   // the long output that -v adds
};

// Options go through the real command-line parser, after "-H dev". That is why every connection
// message names "dev" and why a sensor number comes from -s.
std::string outputOf(const Reading& reading, std::vector<std::string> args) {
  args.insert(args.begin(), {"check_tevra", "-H", "dev"});
  tevranagios::Parameters params;
  const tevranagios::ParseOutcome parsed = tevranagios::parseCommandLine(params, args);
  // A parse that wants to end the run, such as a rejected option, would make the case meaningless,
  // so it fails the test and shows the parser's error text.
  EXPECT_FALSE(parsed.exitStatus.has_value()) << parsed.standardError;
  CheckReport report(checkplugin::defaultSeverities());
  reportReading(report, reading, params);
  return report.outputText();
}

// The same case list drives both outputs. An added cause therefore must appear in `causes` in the
// order reportReading adds it: fetch, lookup, value, thresholds, then a non-finite value.
void expectCases(const std::vector<ReadingCase>& cases) {
  for (const ReadingCase& c : cases) {
    EXPECT_EQ(outputOf(c.reading, c.options), c.line + "\n") << c.name;
    std::string verbose = c.line + "\n";
    for (const std::string& cause : c.causes) verbose += cause + "\n";
    std::vector<std::string> options = c.options;
    // "-v" is appended after the case's own options, so it also holds for cases that pass -s or
    // thresholds.
    options.push_back("-v");
    EXPECT_EQ(outputOf(c.reading, options), verbose) << c.name << ", with -v";
  }
}

// Critical comes from the device limits unless -c is given, and warning is checked only with -w.
// In "both hit" the line still holds the reading text once, under CRITICAL.
TEST(ReportReading, StatesFollowTheRangesAndOnlyMeasurementsArePlotted) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  expectCases({
      {"within the device's limits",
       measured(21.456),
       {},
       "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;",
       {}},
      {"above the device's upper limit",
       measured(36.2),
       {"-s", "0"},
       "CRITICAL: [lab1:Temperature] 36.20 C | Temperature=36.2;;;;",
       {}},
      {"device limits the wrong way round",
       changed(measured(21.456),
               [](Reading& r) { std::swap(r.sensor.LowerLimit, r.sensor.UpperLimit); }),
       {},
       "CRITICAL: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;",
       {}},
      {"warning only",
       measured(31.5),
       {"-c", "40", "-w", "30"},
       "WARNING: [lab1:Temperature] 31.50 C | Temperature=31.5;;;;",
       {}},
      {"both hit: the critical text once",
       measured(21.456),
       {"-c", "10:20", "-w", "10:15"},
       "CRITICAL: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;",
       {}},
      {"inverted range, inside",
       measured(15),
       {"-c", "@10:20"},
       "CRITICAL: [lab1:Temperature] 15.00 C | Temperature=15;;;;",
       {}},
      {"NaN: not plotted",
       measured(nan),
       {},
       "UNKNOWN: [lab1:Temperature] NaN C",
       {"sensor 0 reads NaN, which is not a finite number"}},
      {"infinity: not plotted",
       measured(-inf),
       {"-c", "@10:20"},
       "UNKNOWN: [lab1:Temperature] -Inf C",
       {"sensor 0 reads -Inf, which is not a finite number"}},
  });
}

// Each failure adds one UNKNOWN message, joined by ", " on the status line. With -v each also adds
// one cause line.
TEST(ReportReading, EachFailureIsUnknownAndWithVerboseNamesItsCause) {
  // One error text serves both fetches, as a device that refuses twice gives the same text twice.
  const std::string refused = "connecting to 127.0.0.1 port 80: Connection refused";
  expectCases({
      {"neither fetch answered",
       unanswered(refused),
       {},
       "UNKNOWN: Could not establish connection to dev, Failed to tevra sensor 0, Could not "
       "query current Readings from sensor 0",
       {"first fetch of " + kUrl + " failed: " + refused,
        "sensor 0 not found: no sensor list was read",
        "second fetch of " + kUrl + " failed: " + refused}},
      {"the second fetch answered",
       changed(notListed(0), [](Reading& r) { r.firstFetchError = "HTTP: bad status line"; }),
       {},
       "UNKNOWN: Could not establish connection to dev, Failed to tevra sensor 0, Could not "
       "query current Readings from sensor 0",
       {"first fetch of " + kUrl + " failed: HTTP: bad status line",
        "sensor 0 not found: no sensor list was read",
        "no reading for sensor 0: the first record holds no entry for sensor id \"\""}},
      {"a document that does not decode",
       changed(unanswered("mismatched tag at line 4, column 7"),
               [](Reading& r) { r.secondFetchFailed = false; }),
       {"-s", "1"},
       "UNKNOWN: Could not establish connection to dev, Failed to tevra sensor 1, Could not "
       "query current Readings from sensor 1",
       {"first fetch of " + kUrl + " failed: mismatched tag at line 4, column 7",
        "sensor 1 not found: no sensor list was read",
        "no reading for sensor 1: mismatched tag at line 4, column 7"}},
      {"sensor past the end of the list",
       notListed(2),
       {"-s", "5"},
       "UNKNOWN: Failed to tevra sensor 5, Could not query current Readings from sensor 5",
       {"sensor 5 not found: the device lists 2 sensors, at positions 0 to 1",
        "no reading for sensor 5: the first record holds no entry for sensor id \"\""}},
      {"negative sensor position, one sensor listed",
       notListed(1),
       {"-s", "-1"},
       "UNKNOWN: Failed to tevra sensor -1, Could not query current Readings from sensor -1",
       {"sensor -1 not found: the device lists 1 sensor, at position 0",
        "no reading for sensor -1: the first record holds no entry for sensor id \"\""}},
      {"a device that lists no sensors",
       notListed(0),
       {},
       "UNKNOWN: Failed to tevra sensor 0, Could not query current Readings from sensor 0",
       {"sensor 0 not found: the device lists no sensors",
        "no reading for sensor 0: the first record holds no entry for sensor id \"\""}},
      {"no entry for the sensor",
       withValueError("the first record holds no entry for sensor id \"0\""),
       {},
       "UNKNOWN: Could not query current Readings from sensor 0",
       {"no reading for sensor 0: the first record holds no entry for sensor id \"0\""}},
      {"a value that is not a number",
       withValueError(kNotANumber),
       {"-c", "40"},
       "UNKNOWN: Could not query current Readings from sensor 0",
       {"no reading for sensor 0: " + kNotANumber}},
      {"a value that is no number and no line",
       withValueError("the value \"|\n" + std::string(300, 'x') +
                      "\" of the first record's entry "
                      "for sensor id \"0\" is not a number"),
       {},
       "UNKNOWN: Could not query current Readings from sensor 0",
       {"no reading for sensor 0: the value \"/ " + std::string(243, 'x')}},
      {"no data record",
       withValueError("the document holds no data record"),
       {},
       "UNKNOWN: Could not query current Readings from sensor 0",
       {"no reading for sensor 0: the document holds no data record"}},
      {"threshold texts that do not parse",
       measured(21.456),
       {"-c", "abc", "-w", "5:1"},
       "UNKNOWN: Failed to parse critical threshold: abc, Failed to parse warning threshold: 5:1 "
       "| Temperature=21.456;;;;",
       {"critical threshold: failed to parse upper limit: invalid syntax",
        "warning threshold: Invalid range definition. min <= max violated!"}},
      {"a failure of every kind",
       changed(notListed(0), [](Reading& r) { r.firstFetchError = "HTTP: bad status line"; }),
       {"-c", "x"},
       "UNKNOWN: Could not establish connection to dev, Failed to tevra sensor 0, Could not "
       "query current Readings from sensor 0, Failed to parse critical threshold: x",
       {"first fetch of " + kUrl + " failed: HTTP: bad status line",
        "sensor 0 not found: no sensor list was read",
        "no reading for sensor 0: the first record holds no entry for sensor id \"\"",
        "critical threshold: failed to parse upper limit: invalid syntax"}},
  });
}

// A final answer that is not 2xx fails its fetch (an error page is no
// reading, however well it decodes): with -v the cause is its status,
// neutral on who answered. The status line is that of any failed fetch.
TEST(ReportReading, WithVerboseAFetchThatGotNo2xxIsNamedByItsStatus) {
  // notListed leaves secondFetchFailed false, so its value cause takes the "no reading for sensor"
  // path even when the second fetch got a status.
  const std::string noEntry =
      "no reading for sensor 0: the first record holds no entry for sensor id \"\"";
  // This local shares its name with the helper, so the lambda below reaches the helper through the
  // global scope.
  const std::string unanswered =
      "UNKNOWN: Could not establish connection to dev, Failed to tevra sensor 0, Could not "
      "query current Readings from sensor 0";
  // Both fetches got `status`, as Tevra reports it.
  const auto answeredTwice = [](const tevra::ResponseStatus& status) {
    // The error text is the one Tevra gives for a non-2xx answer. With -v, fetchCause replaces it
    // by the status alone because the status is not a success.
    return changed(::unanswered("the answer was " + tevra::statusText(status)),
                   [&status](Reading& r) {
                     // Both statuses are set because unanswered marks the second fetch as failed,
                     // and valueCause passes secondStatus to fetchCause.
                     r.firstStatus = status;
                     r.secondStatus = status;
                   });
  };
  expectCases({
      {"a 404 page, twice",
       answeredTwice({404, "Not Found"}),
       {},
       unanswered,
       {"the answer to the first fetch was HTTP 404 Not Found",
        "sensor 0 not found: no sensor list was read",
        "the answer to the second fetch was HTTP 404 Not Found"}},
      {"a proxy's 502 first, then the device's 200",
       changed(notListed(0),
               [](Reading& r) {
                 // A 502 with an empty reason ends right after the code, with no trailing space.
                 r.firstFetchError = "the answer was HTTP 502";
                 r.firstStatus = tevra::ResponseStatus{502, ""};
                 // A 2xx second status changes nothing here: without secondFetchFailed, valueCause
                 // never looks at it.
                 r.secondStatus = tevra::ResponseStatus{200, "OK"};
               }),
       {},
       unanswered,
       {"the answer to the first fetch was HTTP 502", "sensor 0 not found: no sensor list was read",
        noEntry}},
      {"2xx is not named",
       changed(measured(21.456),
               [](Reading& r) {
                 // 299 is within 2xx, and no fetch error is set, so fetchCause is never reached
                 // and the run stays OK.
                 r.firstStatus = tevra::ResponseStatus{299, "Odd"};
               }),
       {},
       "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;",
       {}},
      {"a 3xx that was not followed",
       answeredTwice({300, "Multiple Choices"}),
       {},
       unanswered,
       {"the answer to the first fetch was HTTP 300 Multiple Choices",
        "sensor 0 not found: no sensor list was read",
        "the answer to the second fetch was HTTP 300 Multiple Choices"}},
      {"a reason phrase cut and line-safe",
       answeredTwice({500, "a|b\t" + std::string(300, 'r')}),
       {},
       unanswered,
       {"the answer to the first fetch was HTTP 500 a/b " + std::string(252, 'r'),
        "sensor 0 not found: no sensor list was read",
        "the answer to the second fetch was HTTP 500 a/b " + std::string(252, 'r')}},
      {"a reason phrase that is no UTF-8 and no line",
       answeredTwice({503, "Down\xff\xc2\x85now\xe2\x80\xa8then\xc3"}),
       {},
       unanswered,
       {"the answer to the first fetch was HTTP 503 Down\uFFFD now then\uFFFD",
        "sensor 0 not found: no sensor list was read",
        "the answer to the second fetch was HTTP 503 Down\uFFFD now then\uFFFD"}},
  });
}

// Limits that are not numbers would let every value pass: the device could
// never alert. Infinite ones mean "no limit" on that side.
TEST(ReportReading, DeviceLimitsThatAreNotNumbersAreUnknown) {
  // NaN limits would make isAlert pass any value. Infinite limits open only the side they are on.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each call sets both limits on a fresh copy of the sample reading.
  const auto withLimits = [](double value, double lower, double upper) {
    return changed(measured(value), [=](Reading& r) {
      r.sensor.LowerLimit = lower;
      r.sensor.UpperLimit = upper;
    });
  };
  // When the value itself is not finite, deviceRange only notes the limit cause. The non-finite
  // value then adds the single UNKNOWN message, so the line shows it once.
  expectCases({
      {"upper limit NaN",
       withLimits(21.456, 10, nan),
       {},
       "UNKNOWN: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;",
       {"the device's limits for sensor 0, 10 to NaN, are not both numbers"}},
      {"both limits NaN",
       withLimits(99, nan, nan),
       {},
       "UNKNOWN: [lab1:Temperature] 99.00 C | Temperature=99;;;;",
       {"the device's limits for sensor 0, NaN to NaN, are not both numbers"}},
      {"NaN limits and a NaN value: one message",
       withLimits(nan, nan, 35),
       {},
       "UNKNOWN: [lab1:Temperature] NaN C",
       {"the device's limits for sensor 0, NaN to 35, are not both numbers",
        "sensor 0 reads NaN, which is not a finite number"}},
      {"NaN limits do not matter under -c",
       withLimits(21.456, nan, nan),
       {"-c", "20:30"},
       "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;",
       {}},
      {"infinite limits stay limits",
       withLimits(1e6, -inf, inf),
       {},
       "OK: [lab1:Temperature] 1000000.00 C | Temperature=1000000;;;;",
       {}},
      {"an infinite upper limit, a value below the lower one",
       withLimits(5, 10, inf),
       {},
       "CRITICAL: [lab1:Temperature] 5.00 C | Temperature=5;;;;",
       {}},
  });
}

// The long output depends only on Verbosity being above 0, so repeated -v adds nothing.
TEST(ReportReading, VerboseGivenMoreThanOnceSaysTheSame) {
  const Reading reading = notListed(0);
  EXPECT_EQ(outputOf(reading, {"-vvv"}), outputOf(reading, {"-v"}));
}

// Builds a text by plain repetition, used to size multi-byte texts to the cut.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// outsideText is applied to every device and server text; the expected lines show what it does. A
// "|" becomes "/", a line break or control character becomes a space, and a performance label
// containing a space is quoted.
TEST(ReportReading, EveryTextInTheOutputIsLineSafeAndDeviceTextsAreCut) {
  // Two bytes per character make the 256-byte cut land either between characters or inside one.
  const std::string e = "\xC3\xA9";  // two bytes
  expectCases({
      {"command-line texts that would forge a line or performance data",
       changed(unanswered("x"), [](Reading& r) { r.secondFetchFailed = false; }),
       {"-c", "1|x=5;;;;", "-w", "5\nx"},
       "UNKNOWN: Could not establish connection to dev, Failed to tevra sensor 0, Could not "
       "query current Readings from sensor 0, Failed to parse critical threshold: 1/x=5;;;;, "
       "Failed to parse warning threshold: 5 x",
       {"first fetch of " + kUrl + " failed: x", "sensor 0 not found: no sensor list was read",
        "no reading for sensor 0: x",
        "critical threshold: failed to parse upper limit: invalid syntax",
        "warning threshold: failed to parse upper limit: invalid syntax"}},
      {"device texts that would forge a line or performance data",
       changed(measured(21.456),
               [](Reading& r) {
                 // Each field tries to end the line or begin performance data. The expected line
                 // shows each "|" as "/" and each "\n" or "\r" as a space.
                 r.deviceName = "lab\n1|x";
                 r.sensor.Name = "T|1\n=2";
                 r.sensor.Unit = "C\r|";
               }),
       {},
       "OK: [lab 1/x:T/1 =2] 21.46 C / | 'T/1 =2'=21.456;;;;",
       {}},
      {"device texts cut to 256 bytes, never inside a character",
       changed(measured(21.456),
               [&e](Reading& r) {
                 // Plain ASCII is cut at exactly 256 bytes.
                 r.deviceName = std::string(300, 'h');
                 // "a" plus 127 two-byte characters makes 255 bytes. One more character would
                 // reach 257, so the cut drops it rather than split it.
                 r.sensor.Name = "a" + repeated(e, 200);
                 // 128 two-byte characters fill the 256 bytes exactly, so the unit keeps 128.
                 r.sensor.Unit = repeated(e, 200);
               }),
       {},
       "OK: [" + std::string(256, 'h') + ":a" + repeated(e, 127) + "] 21.46 " + repeated(e, 128) +
           " | a" + repeated(e, 127) + "=21.456;;;;",
       {}},
      {"device texts with C1 controls, line separators and bytes of no UTF-8",
       changed(measured(21.456),
               [](Reading& r) {
                 // U+0085, a C1 control, is expected to become a space.
                 r.deviceName =
                     "lab\xc2\x85"
                     "1";
                 // U+2029, a paragraph separator, is expected to become a space, and the label
                 // with it is quoted.
                 r.sensor.Name =
                     "T\xe2\x80\xa9"
                     "1";
                 // The lone 0xB0 is no UTF-8 and becomes U+FFFD. The C1 control at the end becomes
                 // a space, which gives the double space before "|".
                 r.sensor.Unit =
                     "\xb0\xc2\xb0"
                     "C\xc2\x9f";
               }),
       {},
       "OK: [lab 1:T 1] 21.46 \uFFFD\u00B0C  | 'T 1'=21.456;;;;",
       {}},
      {"error texts in the long output cut and line-safe",
       changed(notListed(2),
               [](Reading& r) { r.valueError = "id \"|\n\"" + std::string(1000, 'i'); }),
       {"-s", "7"},
       "UNKNOWN: Failed to tevra sensor 7, Could not query current Readings from sensor 7",
       {"sensor 7 not found: the device lists 2 sensors, at positions 0 to 1",
        "no reading for sensor 7: id \"/ \"" + std::string(249, 'i')}},
  });
}

// perfLabel falls back to "sensor" plus the -s number only for an empty name. The reading line
// keeps the empty name between ":" and "]".
TEST(ReportReading, ASensorWithoutANameIsPlottedUnderItsPosition) {
  expectCases({
      {"position 0",
       changed(measured(21.456), [](Reading& r) { r.sensor.Name = ""; }),
       {},
       "OK: [lab1:] 21.46 C | sensor0=21.456;;;;",
       {}},
      {"position 12",
       changed(measured(21.456), [](Reading& r) { r.sensor.Name = ""; }),
       {"-s", "12"},
       "OK: [lab1:] 21.46 C | sensor12=21.456;;;;",
       {}},
      {"a name of one space is a name",
       changed(measured(21.456), [](Reading& r) { r.sensor.Name = " "; }),
       {},
       "OK: [lab1: ] 21.46 C | ' '=21.456;;;;",
       {}},
  });
}

}  // namespace
