// Runs the built check_tevra against the simulated device and compares
// standard output, standard error and exit code exactly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/environment.h"
#include "testsupport/run_process.h"
#include "tevranagios/check_tevra/https_front.h"
#include "tevrasim/device.h"

namespace {

// A loopback port that refuses connections: bound, never listening, and
// kept bound so nothing else can take it while the test runs.
class ClosedPort {
 public:
  // Binding to port 0 of the loopback (the zeroed sockaddr_in leaves sin_port 0) lets the kernel
  // pick a free port, and getsockname reads back which one. The socket is never put into
  // listening, so a connect to that port is answered with a refusal rather than left hanging.
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A failed bind or look-up only marks the test as failed; the object is still built, and port_
    // takes whatever sin_port then holds.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot reserve a loopback port";
    }
    // sin_port is in network byte order; ntohs turns it into the number that goes on the command
    // line.
    port_ = ntohs(address.sin_port);
  }
  // The port stays reserved until the object goes out of scope, so it cannot be taken by another
  // listener during the runs that use it.
  ~ClosedPort() { ::close(fd_); }
  unsigned short port() const { return port_; }

 private:
  int fd_;
  unsigned short port_ = 0;
};

// Replaces the first occurrence only. Every caller passes text that holds `from`: with find's
// npos, std::string::replace throws std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Replaces every occurrence, searching on from the end of each replacement.
std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Skipping past the inserted text means a `to` that contains `from` is not replaced again;
    // replacing "URL" by "the URL" ends after one pass instead of growing for ever.
    at += to.size();
  }
  return text;
}

// One run of the check against a device serving `document`.
struct CheckCase {
  std::string name;
  std::string document;
  std::vector<std::string> args;  // after -H 127.0.0.1 -P <device port>
  // The whole standard output expected, line feeds included; it is compared byte for byte.
  std::string out;
  // The plugin exit code: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN, as the status words of `out`
  // show.
  int exitCode;
};

// argv[0] is the built binary's path from the CHECK_TEVRA_BINARY macro; the case's own arguments
// follow the host and port, so a later -P in them would come after this one. No environment
// entries are passed.
testsupport::ProcessResult runCheckAt(const std::string& host, unsigned short port,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv = {CHECK_TEVRA_BINARY, "-H", host, "-P", std::to_string(port)};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runProcess(argv, std::vector<std::string>{});
}

testsupport::ProcessResult runCheck(unsigned short port, const std::vector<std::string>& args) {
  return runCheckAt("127.0.0.1", port, args);
}

// Standard error must be empty in every case: the check writes its status line and the causes that
// -v adds to standard output only. `name` tags each failed expectation so that the failing case of
// a table can be told apart.
void expectOutcome(const testsupport::ProcessResult& result, const std::string& out, int exitCode,
                   const std::string& name) {
  EXPECT_FALSE(result.timedOut) << name;
  EXPECT_EQ(result.standardOutput, out) << name;
  EXPECT_EQ(result.standardError, "") << name;
  EXPECT_EQ(result.exitCode, exitCode) << name;
}

// Runs each case against one device that serves the case's document.
void expectCases(std::span<const CheckCase> cases) {
  // One simulated device serves every case of the table; setDocument replaces what it serves
  // before each run, so the cases run one after another on the same port.
  tevrasim::Device device;
  for (const CheckCase& c : cases) {
    device.setDocument(c.document);
    expectOutcome(runCheck(device.port(), c.args), c.out, c.exitCode, c.name);
  }
}

// The sample document as the outputs below show it: host name lab1, two sensors (0 "Temperature"
// in C with device limits 10 to 35, and 1 "Humidity" in %), and a first record with an entry for
// sensor 0 alone, here 21.456.
const std::string kDocument = tevrasim::sampleDocument("21.456");

std::string withValue(const std::string& value) {
  return tevrasim::sampleDocument(value);
}

// A document of `sensors` sensors, each with an entry in each of `records`
// records, every reading 21.456.
std::string largeDocument(int sensors, int records) {
  // Each sensor line carries the same unit and limits as the sample's first sensor, so position
  // 19999 reads OK on the device's own limits.
  std::string document = "<?xml version=\"1.0\"?>\n<root>\n<hostname>lab1</hostname>\n<sensors>\n";
  for (int i = 0; i < sensors; ++i) {
    const std::string id = std::to_string(i);
    document += "<sensor id=\"" + id + "\" name=\"T " + id +
                "\" unit=\"C\" status=\"0\" uplim=\"35\" lolim=\"10\"/>\n";
  }
  document += "</sensors>\n<data>\n";
  // Every record repeats an entry for every sensor, so the size grows with sensors times (records
  // + 1): 20,000 sensors and six records give about 9.4 MB.
  for (int record = 0; record < records; ++record) {
    document += "<record>\n<timestamp>1709294400</timestamp>\n<date>2024-03-01</date>\n";
    for (int i = 0; i < sensors; ++i) {
      const std::string id = std::to_string(i);
      document +=
          "<entry sensorid=\"" + id + "\" name=\"T " + id + "\" value=\"21.456\" trend=\"0\"/>\n";
    }
    document += "</record>\n";
  }
  return document + "</data>\n</root>\n";
}

// The status line when neither fetch gives a reading: three failures joined by ", ". It has no
// line feed, so callers add "\n" and any causes of -v.
const std::string kUnreachableLine =
    "UNKNOWN: Could not establish connection to 127.0.0.1, Failed to tevra sensor 0, Could not "
    "query current Readings from sensor 0";

// What a range alerts on is IsAlert's table, which messages a reading makes
// the sensor check's; here, their way through the built binary.
TEST(CheckTevraSensorCheck, ReportsTheReadingAsTheRangesSay) {
  // Lines take the form "STATE: [host:name] value unit | label=raw;;;;": the value rounded to two
  // decimals, the raw text in the performance data. Without -c or -w the device's limits decide:
  // 36.2 above upper limit 35 is CRITICAL. 0.125 is exact in binary, so it is a true tie and
  // prints 0.12. "~:" runs from minus infinity, so -0.001 is OK and prints -0.00. '|' and line
  // breaks in device texts become '/' and a space, and a label with a space is quoted.
  const CheckCase cases[] = {
      {"device limits",
       kDocument,
       {"-s", "0"},
       "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n",
       0},
      {"above the device's upper limit",
       withValue("36.2"),
       {"-s", "0"},
       "CRITICAL: [lab1:Temperature] 36.20 C | Temperature=36.2;;;;\n",
       2},
      {"warning only",
       withValue("31.5"),
       {"-c", "40", "-w", "30"},
       "WARNING: [lab1:Temperature] 31.50 C | Temperature=31.5;;;;\n",
       1},
      {"both hit",
       kDocument,
       {"-c", "10:20", "-w", "10:15"},
       "CRITICAL: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n",
       2},
      {"inverted, inside",
       withValue("15"),
       {"-c", "@10:20"},
       "CRITICAL: [lab1:Temperature] 15.00 C | Temperature=15;;;;\n",
       2},
      {"tie rounds to even",
       withValue("0.125"),
       {},
       "CRITICAL: [lab1:Temperature] 0.12 C | Temperature=0.125;;;;\n",
       2},
      {"small negative",
       withValue("-0.001"),
       {"-c", "~:"},
       "OK: [lab1:Temperature] -0.00 C | Temperature=-0.001;;;;\n",
       0},
      {"empty unit",
       replaced(kDocument, "unit=\"C\"", "unit=\"\""),
       {},
       "OK: [lab1:Temperature] 21.46  | Temperature=21.456;;;;\n",
       0},
      {"device texts that would break the line",
       replaced(replaced(replaced(kDocument, "<hostname>lab1", "<hostname>lab\n1|x"),
                         "name=\"Temperature\"", "name=\"T|1&#10;=2\""),
                "unit=\"C\"", "unit=\"C&#13;|\""),
       {},
       "OK: [lab 1/x:T/1 =2] 21.46 C / | 'T/1 =2'=21.456;;;;\n",
       0},
      {"label with a space",
       replaced(kDocument, "name=\"Temperature\"", "name=\"Room Temp\""),
       {},
       "OK: [lab1:Room Temp] 21.46 C | 'Room Temp'=21.456;;;;\n",
       0},
      {"device limits the wrong way round",
       replaced(replaced(kDocument, "uplim=\"35\"", "uplim=\"10\""), "lolim=\"10\"",
                "lolim=\"35\""),
       {},
       "CRITICAL: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n",
       2},
      {"20,000 sensors and six records, 9.4 MB",
       largeDocument(20000, 6),
       {"-s", "19999"},
       "OK: [lab1:T 19999] 21.46 C | 'T 19999'=21.456;;;;\n",
       0},
  };
  // The array converts to the span that expectCases takes.
  expectCases(cases);
}

// A position outside the list names both the sensor lookup and the reading; a sensor that is
// listed but has no entry names the reading only. A threshold that fails to parse still gives the
// performance data of a good reading, while a NaN or infinite reading gives none; infinite device
// limits are accepted and leave 21.456 OK.
TEST(CheckTevraSensorCheck, NamesEveryFailureAndPlotsNoInventedValue) {
  const CheckCase cases[] = {
      {"sensor past the end",
       kDocument,
       {"-s", "5"},
       "UNKNOWN: Failed to tevra sensor 5, Could not query current Readings from sensor 5\n",
       3},
      {"negative sensor",
       kDocument,
       {"-s", "-1"},
       "UNKNOWN: Failed to tevra sensor -1, Could not query current Readings from sensor -1\n",
       3},
      {"no entry for the sensor",
       kDocument,
       {"-s", "1"},
       "UNKNOWN: Could not query current Readings from sensor 1\n",
       3},
      {"no data record",
       replaced(replaced(kDocument, "<data>", "<other>"), "</data>", "</other>"),
       {},
       "UNKNOWN: Could not query current Readings from sensor 0\n",
       3},
      {"bad critical text",
       kDocument,
       {"-c", "abc"},
       "UNKNOWN: Failed to parse critical threshold: abc | Temperature=21.456;;;;\n",
       3},
      {"empty critical text",
       kDocument,
       {"-c", ""},
       "UNKNOWN: Failed to parse critical threshold:  | Temperature=21.456;;;;\n",
       3},
      {"blank warning text",
       kDocument,
       {"-w", " "},
       "UNKNOWN: Failed to parse warning threshold:   | Temperature=21.456;;;;\n",
       3},
      {"NaN reading", withValue("NaN"), {}, "UNKNOWN: [lab1:Temperature] NaN C\n", 3},
      {"NaN reading, inverted range",
       withValue("nan"),
       {"-c", "@10:20"},
       "UNKNOWN: [lab1:Temperature] NaN C\n",
       3},
      {"infinite reading", withValue("inf"), {}, "UNKNOWN: [lab1:Temperature] +Inf C\n", 3},
      {"device limit that is not a number",
       replaced(kDocument, "uplim=\"35\"", "uplim=\"nan\""),
       {},
       "UNKNOWN: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n",
       3},
      {"device limits that are infinite",
       replaced(replaced(kDocument, "uplim=\"35\"", "uplim=\"inf\""), "lolim=\"10\"",
                "lolim=\"-inf\""),
       {},
       "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n",
       0},
      {"negative infinite reading",
       withValue("-Infinity"),
       {"-c", "abc"},
       "UNKNOWN: Failed to parse critical threshold: abc, [lab1:Temperature] -Inf C\n",
       3},
  };
  expectCases(cases);
}

// Names under localhost must lead to the loopback, where the simulated device listens, so both
// runs must read the sensor.
TEST(CheckTevraSensorCheck, DeviceNamedLocalhostIsReached) {
  tevrasim::Device device;
  // Each literal is copied into a std::string, which expectOutcome takes as the case name.
  for (const std::string host : {"localhost", "device.localhost"}) {
    expectOutcome(runCheckAt(host, device.port(), {"-s", "0"}),
                  "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n", 0, host);
  }
}

// A device that sends text where a probe gives no number has no reading; a
// value too small for a double is a number, 0 or a subnormal.
TEST(CheckTevraSensorCheck, AValueThatIsNotANumberIsNoReading) {
  // Each of these texts yields the same line: no reading, exit code 3.
  const std::string noReading = "UNKNOWN: Could not query current Readings from sensor 0\n";
  std::vector<CheckCase> cases;
  // A comma as decimal point, a leading space, hexadecimal, a signed NaN and 1e999, which
  // overflows a double, are all refused; a plain "nan" is taken as a number elsewhere and reported
  // as a NaN reading.
  for (const char* value : {"n/a", "21,5", "", " 21.5", "0x10", "+nan", "1e999"}) {
    cases.push_back(
        {std::string("value \"") + value + "\"", withValue(value), {"-c", "40"}, noReading, 3});
  }
  cases.push_back({"no value attribute",
                   replaced(kDocument, "value=\"21.456\"", ""),
                   {"-c", "40"},
                   noReading,
                   3});
  // 1e-400 underflows to 0 and is a reading: 0.00 in the line and 0 in the performance data.
  cases.push_back({"underflow to 0",
                   withValue("1e-400"),
                   {"-c", "40"},
                   "OK: [lab1:Temperature] 0.00 C | Temperature=0;;;;\n",
                   0});
  // 5e-324 is the smallest subnormal double; the performance data writes it without an exponent,
  // as "0." followed by 323 zeros and a 5.
  cases.push_back(
      {"subnormal",
       withValue("5e-324"),
       {"-c", "40"},
       "OK: [lab1:Temperature] 0.00 C | Temperature=0." + std::string(323, '0') + "5;;;;\n",
       0});
  expectCases(cases);
}

// Texts from the command line and from the device are made line-safe in
// the status line, and each device text is cut to its first 256 bytes.
TEST(CheckTevraSensorCheck, NoTextForgesALineOrPerformanceDataOrOutgrowsTheLine) {
  // 262,144 bytes of 'x', far past the 256-byte cut that each device text gets.
  const std::string huge(1 << 18, 'x');
  // "é" in UTF-8 takes two bytes, so e200 is 400 bytes.
  const std::string e = "\xC3\xA9";
  std::string e200;
  for (int i = 0; i < 200; ++i) e200 += e;
  // The unit "a" plus e200 is 401 bytes; 256 bytes would end in the first half of a character, so
  // the cut falls at 255: "a" and 127 whole characters, the 254 bytes of e200.substr(0, 254).
  expectCases(std::vector<CheckCase>{
      {"warning text with a line feed",
       kDocument,
       {"-w", "5\nx"},
       "UNKNOWN: Failed to parse warning threshold: 5 x | Temperature=21.456;;;;\n",
       3},
      {"critical text with performance data",
       kDocument,
       {"-c", "1|x=5;;;;"},
       "UNKNOWN: Failed to parse critical threshold: 1/x=5;;;; | Temperature=21.456;;;;\n",
       3},
      {"a name and a device name of 1 MB",
       replaced(replaced(kDocument, "<hostname>lab1", "<hostname>" + huge), "name=\"Temperature\"",
                "name=\"" + huge + "\""),
       {},
       "OK: [" + std::string(256, 'x') + ":" + std::string(256, 'x') + "] 21.46 C | " +
           std::string(256, 'x') + "=21.456;;;;\n",
       0},
      {"a unit cut before a character it would split",
       replaced(kDocument, "unit=\"C\"", "unit=\"a" + e200 + "\""),
       {},
       "OK: [lab1:Temperature] 21.46 a" + e200.substr(0, 254) + " | Temperature=21.456;;;;\n",
       0},
  });
  // The host text is no host name, so nothing is sent; a closed port keeps anything else from
  // answering even so. The text is made line-safe in the status line as well: '|' becomes '/'.
  ClosedPort closed;
  const auto result = testsupport::runProcess(
      {CHECK_TEVRA_BINARY, "-H", "a|b=1", "-P", std::to_string(closed.port())},
      std::vector<std::string>{});
  expectOutcome(result,
                "UNKNOWN: Could not establish connection to a/b=1, Failed to tevra sensor 0, "
                "Could not query current Readings from sensor 0\n",
                3, "host text with performance data");
}

// A sensor with an empty name shows "[lab1:]" and is plotted as "sensor" followed by its position.
TEST(CheckTevraSensorCheck, ASensorWithoutANameIsPlottedUnderItsPosition) {
  // Both sensors of the sample lose their name in the second case: the first here, the second
  // below.
  const std::string unnamed = replaced(kDocument, "name=\"Temperature\"", "name=\"\"");
  // At position 1 the second sensor is given id "0", so the first record's entry for "0" is its
  // reading; -c 40 sets the range explicitly.
  expectCases(std::vector<CheckCase>{
      {"empty name", unnamed, {}, "OK: [lab1:] 21.46 C | sensor0=21.456;;;;\n", 0},
      {"empty name at position 1",
       replaced(replaced(unnamed, "id=\"1\"", "id=\"0\""), "name=\"Humidity\"", "name=\"\""),
       {"-s", "1", "-c", "40"},
       "OK: [lab1:] 21.46 % | sensor1=21.456;;;;\n",
       0},
  });
}

// unshare -rn gives the check a user namespace mapped to root and a network namespace of its own,
// with no way out of the machine; .invalid is a top-level name reserved never to resolve.
TEST(CheckTevraSensorCheck, UnknownNameIsReportedUnknown) {
  // In a network namespace of its own the look-up cannot leave the machine.
  const std::string unshare = "/usr/bin/unshare";
  // The probe runs "true" in the same namespaces, so a system that forbids unprivileged namespaces
  // skips instead of failing.
  if (::access(unshare.c_str(), X_OK) != 0 ||
      testsupport::runProcess({unshare, "-rn", "true"}).exitCode != 0) {
    GTEST_SKIP() << "no network namespace for this user";
  }
  expectOutcome(testsupport::runProcess({unshare, "-rn", CHECK_TEVRA_BINARY, "-H",
                                         "no-such-device.invalid", "-P", "80"},
                                        std::vector<std::string>{}),
                "UNKNOWN: Could not establish connection to no-such-device.invalid, Failed to "
                "tevra sensor 0, Could not query current Readings from sensor 0\n",
                3, "unknown name");
}

// The resolver's files replaced, in a mount namespace of the test's own, by
// what would block the look-up (a FIFO nobody writes to) or feed it without
// end (/dev/zero): both are refused at once, in the words of -v.
TEST(CheckTevraSensorCheck, ResolverFilesThatAreNoRegularFilesAreRefusedAtOnce) {
  // -m adds a mount namespace, in which a bind mount over /etc files touches only this run.
  const std::string unshare = "/usr/bin/unshare";
  if (::access(unshare.c_str(), X_OK) != 0 ||
      testsupport::runProcess({unshare, "-rnm", "true"}).exitCode != 0) {
    GTEST_SKIP() << "no mount namespace for this user";
  }
  // A FIFO that nobody writes to: opening it to read would block without end.
  testsupport::TempFifo fifo;
  // No -P is given, so the URL carries port 80.
  const std::string url = "http://device.invalid:80/tpl/document.cgi?tpl/j/current.tpl&format=xml";
  const struct {
    std::string replacement;
    std::string file;
    std::string error;
  } cases[] = {
      {fifo.path(), "/etc/resolv.conf",
       "cannot start the lookup of device.invalid: /etc/resolv.conf: not a regular file"},
      {"/dev/zero", "/etc/resolv.conf",
       "cannot start the lookup of device.invalid: /etc/resolv.conf: not a regular file"},
      {fifo.path(), "/etc/hosts", "lookup of device.invalid: /etc/hosts: not a regular file"},
      {"/dev/zero", "/etc/hosts", "lookup of device.invalid: /etc/hosts: not a regular file"},
  };
  for (const auto& c : cases) {
    // In the shell, $0 is the replacement and $1 the file it is mounted over; shift drops $1,
    // leaving the check's command line in "$@". The 20 s limit turns a look-up that blocks into a
    // timedOut result rather than a hung test.
    const auto result = testsupport::runProcess(
        {unshare, "-rnm", "/bin/sh", "-c", "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"",
         c.replacement, c.file, CHECK_TEVRA_BINARY, "-H", "device.invalid", "-v"},
        std::vector<std::string>{}, std::chrono::seconds(20));
    // A refused resolv.conf fails before the look-up starts, a refused hosts file during it;
    // either way both fetches fail with the same cause, and the sensor lookup between them has no
    // list.
    expectOutcome(result,
                  "UNKNOWN: Could not establish connection to device.invalid, Failed to tevra "
                  "sensor 0, Could not query current Readings from sensor 0\nfirst fetch of " +
                      url + " failed: " + c.error +
                      "\nsensor 0 not found: no sensor list was read\nsecond fetch of " + url +
                      " failed: " + c.error + "\n",
                  3, c.replacement + " over " + c.file);
  }
}

// No zone file is read, though the certificate checks of TLS ask for
// broken-down times: /etc/localtime, or a file that TZ and TZDIR name,
// replaced by a FIFO nobody writes to would block the check until the
// backstop. (The check reaches TLS through a redirect.)
TEST(CheckTevraSensorCheck, ZoneFilesAreNeverRead) {
  testserver::TestAuthority authority;
  testsupport::TempFile trusted(authority.certificatePem());
  // A plain HTTP front that answers 308 towards the TLS device, so the check reaches TLS through
  // the redirect.
  const HttpsBehindA308 device(authority.issue("127.0.0.1"));
  const std::vector<std::string> check = {CHECK_TEVRA_BINARY, "-H", "127.0.0.1", "-P",
                                          std::to_string(device.front.port())};
  const testsupport::TempDirectory zones;
  // Named UTC so that TZ=UTC with TZDIR pointing at this directory would lead to the FIFO.
  const std::string fifo = zones.path() + "/UTC";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Makes the test authority's certificates trusted by the check.
  const std::string trust = "SSL_CERT_FILE=" + trusted.path();
  struct Case {
    std::string name;
    std::vector<std::string> environment;
    std::vector<std::string> wrapper;  // runs the check
  };
  // Every case must end OK within 20 s; reading any of these files would block or read without
  // end.
  std::vector<Case> cases = {
      {"TZ names a FIFO", {trust, "TZ=" + fifo}, {}},
      {"TZ names a FIFO after a colon", {trust, "TZ=:" + fifo}, {}},
      {"TZ names /dev/zero", {trust, "TZ=/dev/zero"}, {}},
      {"TZDIR holds a FIFO by the zone's name", {trust, "TZ=UTC", "TZDIR=" + zones.path()}, {}},
  };
  const std::string unshare = "/usr/bin/unshare";
  // The /etc/localtime case needs a mount namespace; where there is none it is left out, and the
  // other cases still run.
  if (::access(unshare.c_str(), X_OK) == 0 &&
      testsupport::runProcess({unshare, "-rm", "true"}).exitCode == 0) {
    // In a mount namespace of the test's own.
    cases.push_back(
        {"/etc/localtime is a FIFO",
         {trust},
         {unshare, "-rm", "/bin/sh", "-c", "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"",
          fifo, "/etc/localtime"}});
  }
  for (Case& c : cases) {
    // Any wrapper comes first, the check's own command line after it.
    c.wrapper.insert(c.wrapper.end(), check.begin(), check.end());
    expectOutcome(testsupport::runProcess(c.wrapper, c.environment, std::chrono::seconds(20)),
                  "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n", 0, c.name);
  }
}

// A refused connection gives the same three failures as any fetch that fails.
TEST(CheckTevraSensorCheck, DeviceThatRefusesConnectionsIsReportedUnknown) {
  ClosedPort closed;
  expectOutcome(runCheck(closed.port(), {"-s", "0"}),
                "UNKNOWN: Could not establish connection to 127.0.0.1, Failed to tevra sensor 0, "
                "Could not query current Readings from sensor 0\n",
                3, "closed port");
  // A threshold that fails to parse is added after them; with no reading there is no performance
  // data to print.
  expectOutcome(runCheck(closed.port(), {"-c", ""}),
                "UNKNOWN: Could not establish connection to 127.0.0.1, Failed to tevra sensor 0, "
                "Could not query current Readings from sensor 0, "
                "Failed to parse critical threshold: \n",
                3, "closed port, empty critical text");
}

TEST(CheckTevraSensorCheck, FirstFetchFailsAndTheSecondAnswers) {
  tevrasim::Device device;
  device.script(std::string(tevrasim::kDocumentTarget),
                {testserver::normalReply(500, "<html><body>busy</html>"),
                 testserver::normalReply(200, kDocument)});
  // The sensor lookup runs on the failed fetch's empty list; the second
  // fetch then finds no reading for the empty sensor it was given.
  expectOutcome(runCheck(device.port(), {}),
                "UNKNOWN: Could not establish connection to 127.0.0.1, Failed to tevra sensor 0, "
                "Could not query current Readings from sensor 0\n",
                3, "second fetch answers");
  // Two fetches at most: the failed first and the second that answered.
  EXPECT_EQ(device.requests().size(), 2u);
}

// A device behind a web server that answers 308 for HTTP-to-HTTPS, and an
// embedded TLS stack that ends a body without length by closing the
// connection without close_notify: the body is read whole. Cut short of its
// length, it stays refused; a certificate that fails says why with -v.
TEST(CheckTevraSensorCheck, HttpsThroughA308AndBodiesEndedByTheConnection) {
  testserver::TestAuthority authority;
  testsupport::TempFile trusted(authority.certificatePem());
  const std::vector<std::string> environment = {"SSL_CERT_FILE=" + trusted.path()};
  const std::string target(tevrasim::kDocumentTarget);
  // Each call builds a front and TLS device of its own, with the identity given, and scripts the
  // one reply on the TLS side.
  const auto check = [&](const testserver::TlsIdentity& identity, const testserver::Reply& reply,
                         const std::vector<std::string>& args) {
    HttpsBehindA308 device(identity);
    device.secure.script(target, {reply});
    std::vector<std::string> argv = {CHECK_TEVRA_BINARY, "-H", "127.0.0.1", "-P",
                                     std::to_string(device.front.port())};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = testsupport::runProcess(argv, environment);
    // The causes name the URL that the check asked for, the front's, not the redirect's target; it
    // and the TLS port vary from run to run, so both are replaced by fixed words before the
    // comparison.
    const std::string frontUrl = "http://127.0.0.1:" + std::to_string(device.front.port()) + target;
    result.standardOutput = replacedAll(result.standardOutput, frontUrl, "URL");
    result.standardOutput = replacedAll(
        result.standardOutput, "port " + std::to_string(device.secure.port()), "port SECURE");
    return result;
  };
  const testserver::TlsIdentity valid = authority.issue("127.0.0.1");
  // No Content-Length: the body ends where the connection closes, and is read whole though the
  // close lacks TLS close_notify.
  const std::string untilClosed = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kDocument;
  expectOutcome(check(valid, testserver::rawReply(untilClosed, testserver::Reply::Mode::kCut), {}),
                "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n", 0,
                "a body ended by closing without close_notify");
  // Content-Length promises 100 bytes more than are sent, so the cut is a truncated body, refused
  // on both fetches.
  const std::string cutShort =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kDocument.size() + 100) + "\r\n\r\n" +
      kDocument;
  expectOutcome(check(valid, testserver::rawReply(cutShort, testserver::Reply::Mode::kCut), {"-v"}),
                kUnreachableLine +
                    "\nfirst fetch of URL failed: reading the body: stream truncated\n"
                    "sensor 0 not found: no sensor list was read\n"
                    "second fetch of URL failed: reading the body: stream truncated\n",
                3, "a body cut short of its length");
  const std::string expired =
      "failed: connecting to 127.0.0.1 port SECURE: certificate verify failed: certificate has "
      "expired\n";
  expectOutcome(check(authority.issue("127.0.0.1", testserver::TestAuthority::Validity::kExpired),
                      testserver::normalReply(200, kDocument), {"-v"}),
                kUnreachableLine + "\nfirst fetch of URL " + expired +
                    "sensor 0 not found: no sensor list was read\nsecond fetch of URL " + expired,
                3, "an expired certificate");
}

}  // namespace

namespace {

using testserver::normalReply;

// One failing run against a device that answers with `replies`, compared
// with and without -v. "URL" in a cause stands for the document's URL.
struct VerboseCase {
  std::string name;
  std::vector<testserver::Reply> replies;
  std::vector<std::string> args;
  // No line feed; expectVerboseCase adds one.
  std::string line;                 // the status line, with or without -v
  std::vector<std::string> causes;  // the long output that -v adds
};

// Replaces the first "URL" only, by the document's URL on `port`; causes without it stay as they
// are.
std::string withUrl(std::string cause, unsigned short port) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(port) + std::string(tevrasim::kDocumentTarget);
  const std::size_t at = cause.find("URL");
  return at == std::string::npos ? cause : cause.replace(at, 3, url);
}

// `prepare` runs before each of the two runs, so each meets the scripted replies from their start.
// Both runs must end with exit code 3; the run with -v adds each cause on a line of its own.
void expectVerboseCase(unsigned short port, const VerboseCase& c,
                       const std::function<void()>& prepare) {
  prepare();
  expectOutcome(runCheck(port, c.args), c.line + "\n", 3, c.name);
  std::string verbose = c.line + "\n";
  for (const std::string& cause : c.causes) verbose += withUrl(cause, port) + "\n";
  std::vector<std::string> args = c.args;
  args.push_back("-v");
  prepare();
  expectOutcome(runCheck(port, args), verbose, 3, c.name + ", with -v");
}

const std::string kUnreachable =
    "UNKNOWN: Could not establish connection to 127.0.0.1, Failed to tevra sensor 0, Could not "
    "query current Readings from sensor 0";

TEST(CheckTevraSensorCheck, VerboseNamesTheCauseOfEachFailure) {
  // When the sensor lookup fails, the second fetch is given the all-zero sensor, whose id ""
  // matches no entry of the sample document.
  const std::string noEntry =
      "no reading for sensor 0: the first record holds no entry for sensor id \"\"";
  // The reason phrase case shows how texts are made line-safe: a byte that is no UTF-8 becomes
  // U+FFFD, and the C1 line break and U+2028 become spaces. The long non-number value is made
  // line-safe and then cut with the rest of the line, so its cause ends without the closing quote.
  const VerboseCase cases[] = {
      {"a document that does not decode",
       {normalReply(200, "<r>\n<a></b></r>")},
       {},
       kUnreachable,
       {"first fetch of URL failed: mismatched tag at line 2, column 6",
        "sensor 0 not found: no sensor list was read",
        "second fetch of URL failed: mismatched tag at line 2, column 6"}},
      {"an answer that is not HTTP",
       {testserver::rawReply("SSH-2.0-OpenSSH_9.2\r\n")},
       {},
       kUnreachable,
       {"first fetch of URL failed: reading the response: bad version",
        "sensor 0 not found: no sensor list was read",
        "second fetch of URL failed: reading the response: bad version"}},
      {"the first fetch fails, the second answers",
       {normalReply(500, "<html><body>busy</html>"), normalReply(200, kDocument)},
       {},
       kUnreachable,
       {"the answer to the first fetch was HTTP 500 Internal Server Error",
        "sensor 0 not found: no sensor list was read", noEntry}},
      {"sensor past the end of the list",
       {normalReply(200, kDocument)},
       {"-s", "5"},
       "UNKNOWN: Failed to tevra sensor 5, Could not query current Readings from sensor 5",
       {"sensor 5 not found: the device lists 2 sensors, at positions 0 to 1",
        "no reading for sensor 5: the first record holds no entry for sensor id \"\""}},
      {"no entry for the sensor",
       {normalReply(200, kDocument)},
       {"-s", "1"},
       "UNKNOWN: Could not query current Readings from sensor 1",
       {"no reading for sensor 1: the first record holds no entry for sensor id \"1\""}},
      {"a value that is not a number",
       {normalReply(200, withValue("n/a"))},
       {"-c", "40"},
       "UNKNOWN: Could not query current Readings from sensor 0",
       {"no reading for sensor 0: the value \"n/a\" of the first record's entry for sensor id "
        "\"0\" is not a number"}},
      // The device's text is line-safe, and cut with the rest of the line.
      {"a value that is no number and no line",
       {normalReply(200, withValue("a|b\nc" + std::string(300, 'x')))},
       {},
       "UNKNOWN: Could not query current Readings from sensor 0",
       {"no reading for sensor 0: the value \"a/b c" + std::string(240, 'x')}},
      {"no data record",
       {normalReply(200,
                    replaced(replaced(kDocument, "<data>", "<other>"), "</data>", "</other>"))},
       {},
       "UNKNOWN: Could not query current Readings from sensor 0",
       {"no reading for sensor 0: the document holds no data record"}},
      {"a 404 page that is XML",
       {normalReply(404, "<error>no such page</error>")},
       {},
       kUnreachable,
       {"the answer to the first fetch was HTTP 404 Not Found",
        "sensor 0 not found: no sensor list was read",
        "the answer to the second fetch was HTTP 404 Not Found"}},
      {"a copy of the document as the error page of a 503",
       {normalReply(503, kDocument)},
       {},
       kUnreachable,
       {"the answer to the first fetch was HTTP 503 Service Unavailable",
        "sensor 0 not found: no sensor list was read",
        "the answer to the second fetch was HTTP 503 Service Unavailable"}},
      {"a proxy's 502 page, then the document",
       {normalReply(502, "<html><body>Bad Gateway</html>"), normalReply(200, kDocument)},
       {},
       kUnreachable,
       {"the answer to the first fetch was HTTP 502 Bad Gateway",
        "sensor 0 not found: no sensor list was read", noEntry}},
      {"a reason phrase of no UTF-8",
       {testserver::rawReply("HTTP/1.1 500 Down\xff\xc2\x85"
                             "for\xe2\x80\xa8now\r\n"
                             "Content-Length: 0\r\n\r\n")},
       {},
       kUnreachable,
       {"the answer to the first fetch was HTTP 500 Down\uFFFD for now",
        "sensor 0 not found: no sensor list was read",
        "the answer to the second fetch was HTTP 500 Down\uFFFD for now"}},
      {"a body in a transfer coding that was not asked for",
       {testserver::rawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                             "3\r\n\x1f\x8b\x08\r\n0\r\n\r\n")},
       {},
       kUnreachable,
       {"first fetch of URL failed: the server sent the body in the transfer coding gzip, which "
        "was not asked for",
        "sensor 0 not found: no sensor list was read",
        "second fetch of URL failed: the server sent the body in the transfer coding gzip, which "
        "was not asked for"}},
      {"a redirect to a host that is no name",
       {testserver::redirectReply(302, "http://exa%FFmple%0A.localhost/")},
       {},
       kUnreachable,
       {"first fetch of URL failed: invalid redirect location http://exa%FFmple%0A.localhost/: "
        "invalid URL http://exa%FFmple%0A.localhost/: not a host name or address: "
        "exa%FFmple%0A.localhost",
        "sensor 0 not found: no sensor list was read",
        "second fetch of URL failed: invalid redirect location http://exa%FFmple%0A.localhost/: "
        "invalid URL http://exa%FFmple%0A.localhost/: not a host name or address: "
        "exa%FFmple%0A.localhost"}},
      {"a gzip body that was not asked for",
       {normalReply(200, std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10),
                    {{"Content-Encoding", "gzip"}})},
       {},
       kUnreachable,
       {"first fetch of URL failed: the device sent a gzip body, which was not asked for",
        "sensor 0 not found: no sensor list was read",
        "second fetch of URL failed: the device sent a gzip body, which was not asked for"}},
  };
  // One device for all cases, scripted anew before every run.
  tevrasim::Device device;
  for (const VerboseCase& c : cases) {
    expectVerboseCase(device.port(), c, [&device, &c] {
      device.script(std::string(tevrasim::kDocumentTarget), c.replies);
    });
  }
  // Nothing to script: the refusal comes from the closed port itself.
  ClosedPort closed;
  const std::string refused = "failed: connecting to 127.0.0.1 port " +
                              std::to_string(closed.port()) + ": Connection refused";
  expectVerboseCase(
      closed.port(),
      {"a device that refuses connections",
       {},
       {},
       kUnreachable,
       {"first fetch of URL " + refused, "sensor 0 not found: no sensor list was read",
        "second fetch of URL " + refused}},
      [] {});
}

// The backstop as main arms it. A SIGALRM while a step hangs (here on a
// device that never answers, long before the exchange's limit) stands for
// its alarm: it prints the backstop's line and ends with exit code 3, also
// when standard output's reader has gone, where an unarmed check would die
// of the signal. A SIGALRM pending at the start is dropped, not taken for
// the backstop's own.
TEST(CheckTevraBackstop, ArmedFromTheStartByItsOwnAlarmOnly) {
  struct Case {
    std::string name;
    testserver::Reply reply;
    bool alarmOnceAsked;
    bool outputReaderGone;
    bool alarmPending;
    std::string out;
    int exitCode;
  };
  // The backstop's line for a run time limit of 50 s; only the SIGALRM sent by the test can bring
  // it within the 30 s the run is given.
  const std::string fired = "UNKNOWN: check panicked: run time limit of 50 s exceeded\n";
  const Case cases[] = {
      {"alarm while the device keeps silent", testserver::silentReply(), true, false, false, fired,
       3},
      {"alarm while the device keeps silent, output reader gone", testserver::silentReply(), true,
       true, false, "", 3},
      {"alarm pending at the start", testserver::normalReply(200, kDocument), false, false, true,
       "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n", 0},
  };
  tevrasim::Device device;
  for (const Case& c : cases) {
    device.script(std::string(tevrasim::kDocumentTarget), {c.reply});
    // Counted before the run so that the signal goes only once the check has asked the device and
    // hangs waiting for its answer.
    const std::size_t before = device.requests().size();
    // outputReaderGone closes the reading end of standard output; alarmPending starts the check
    // with a SIGALRM blocked and pending.
    testsupport::Launch launch{.program = CHECK_TEVRA_BINARY,
                               .outputReaderGone = c.outputReaderGone,
                               .alarmPending = c.alarmPending};
    if (c.alarmOnceAsked) {
      launch.whileRunning = [&device, before](pid_t pid) {
        // After 15 s without a request the signal is sent anyway, so the test cannot hang here.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (device.requests().size() == before && std::chrono::steady_clock::now() < giveUp) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGALRM);
      };
    }
    const auto result = testsupport::runProcess(
        {CHECK_TEVRA_BINARY, "-H", "127.0.0.1", "-P", std::to_string(device.port())},
        std::vector<std::string>{}, std::chrono::seconds(30), launch);
    // 0 means the check exited by itself: with the backstop armed, SIGALRM no longer ends the
    // process by the signal's default action.
    EXPECT_EQ(result.signal, 0) << c.name;
    expectOutcome(result, c.out, c.exitCode, c.name);
  }
}

}  // namespace
