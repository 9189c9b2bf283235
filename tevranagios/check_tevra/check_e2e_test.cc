// Runs the built check_tevra against the simulated device and compares
// standard output, standard error and exit code exactly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tevranagios/check_tevra/run_process.h"
#include "tevrasim/device.h"

namespace {

// A loopback port that refuses connections: bound, never listening, and
// kept bound so nothing else can take it while the test runs.
class ClosedPort {
 public:
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot reserve a loopback port";
    }
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  unsigned short port() const { return port_; }

 private:
  int fd_;
  unsigned short port_ = 0;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// One run of the check against a device serving `document`.
struct CheckCase {
  std::string name;
  std::string document;
  std::vector<std::string> args;  // after -H 127.0.0.1 -P <device port>
  std::string out;
  int exitCode;
};

testsupport::ProcessResult runCheckAt(const std::string& host, unsigned short port,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv = {CHECK_TEVRA_BINARY, "-H", host, "-P", std::to_string(port)};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runProcess(argv, std::vector<std::string>{});
}

testsupport::ProcessResult runCheck(unsigned short port, const std::vector<std::string>& args) {
  return runCheckAt("127.0.0.1", port, args);
}

void expectOutcome(const testsupport::ProcessResult& result, const std::string& out, int exitCode,
                   const std::string& name) {
  EXPECT_FALSE(result.timedOut) << name;
  EXPECT_EQ(result.standardOutput, out) << name;
  EXPECT_EQ(result.standardError, "") << name;
  EXPECT_EQ(result.exitCode, exitCode) << name;
}

// Runs each case against one device that serves the case's document.
void expectCases(std::span<const CheckCase> cases) {
  tevrasim::Device device;
  for (const CheckCase& c : cases) {
    device.setDocument(c.document);
    expectOutcome(runCheck(device.port(), c.args), c.out, c.exitCode, c.name);
  }
}

const std::string kDocument = tevrasim::sampleDocument("21.456");

std::string withValue(const std::string& value) {
  return tevrasim::sampleDocument(value);
}

TEST(CheckTevraSensorCheck, ReportsTheReadingAsTheRangesSay) {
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
      {"inverted, outside",
       withValue("25"),
       {"-c", "@10:20"},
       "OK: [lab1:Temperature] 25.00 C | Temperature=25;;;;\n",
       0},
      {"lower bound belongs to the range",
       withValue("10"),
       {"-c", "10:20"},
       "OK: [lab1:Temperature] 10.00 C | Temperature=10;;;;\n",
       0},
      {"upper bound belongs to the range",
       withValue("20"),
       {"-c", "10:20"},
       "OK: [lab1:Temperature] 20.00 C | Temperature=20;;;;\n",
       0},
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
  };
  expectCases(cases);
}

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
      {"negative infinite reading",
       withValue("-Infinity"),
       {"-c", "abc"},
       "UNKNOWN: Failed to parse critical threshold: abc, [lab1:Temperature] -Inf C\n",
       3},
  };
  expectCases(cases);
}

TEST(CheckTevraSensorCheck, DeviceNamedLocalhostIsReached) {
  tevrasim::Device device;
  for (const std::string host : {"localhost", "device.localhost"}) {
    expectOutcome(runCheckAt(host, device.port(), {"-s", "0"}),
                  "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n", 0, host);
  }
}

TEST(CheckTevraSensorCheck, UnknownNameIsReportedUnknown) {
  // In a network namespace of its own the look-up cannot leave the machine.
  const std::string unshare = "/usr/bin/unshare";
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

TEST(CheckTevraSensorCheck, DeviceThatRefusesConnectionsIsReportedUnknown) {
  ClosedPort closed;
  expectOutcome(runCheck(closed.port(), {"-s", "0"}),
                "UNKNOWN: Could not establish connection to 127.0.0.1, Failed to tevra sensor 0, "
                "Could not query current Readings from sensor 0\n",
                3, "closed port");
  expectOutcome(runCheck(closed.port(), {"-c", ""}),
                "UNKNOWN: Could not establish connection to 127.0.0.1, Failed to tevra sensor 0, "
                "Could not query current Readings from sensor 0, "
                "Failed to parse critical threshold: \n",
                3, "closed port, empty critical text");
}

TEST(CheckTevraSensorCheck, FirstFetchFailsAndTheSecondAnswers) {
  tevrasim::Device device;
  tevrasim::Reply broken;
  broken.status = 500;
  broken.body = "<html><body>busy</html>";
  tevrasim::Reply answer;
  answer.body = kDocument;
  device.script(std::string(tevrasim::kDocumentTarget), {broken, answer});
  // The sensor lookup runs on the failed fetch's empty list; the second
  // fetch then finds no reading for the empty sensor it was given.
  expectOutcome(runCheck(device.port(), {}),
                "UNKNOWN: Could not establish connection to 127.0.0.1, Failed to tevra sensor 0, "
                "Could not query current Readings from sensor 0\n",
                3, "second fetch answers");
  EXPECT_EQ(device.requests().size(), 2u);
}

}  // namespace
