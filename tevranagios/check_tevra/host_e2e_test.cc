// Runs the built check_tevra with host texts of the accepted and the refused
// forms and shows where it connects: an accepted text reaches the device it
// names, a refused one reaches nothing. Every text here names a loopback
// address, or would be read as one by a resolver, so that a fault could not
// connect anywhere else; names are left to the device client's tests, since
// they would be looked up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/run_process.h"
#include "tevrasim/device.h"

namespace {

const std::string kReached = "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n";

std::string refusedLine(const std::string& host) {
  return "UNKNOWN: Could not establish connection to " + host +
         ", Failed to tevra sensor 0, Could not query current Readings from sensor 0\n";
}

struct HostCase {
  std::string host;
  std::string port;  // "" for the device's own
  bool reaches;      // true: the check reads the device's document
};

// Runs each case against `device`; a case's text may hold "{port}", which
// stands for the device's port.
void expectHostCases(const tevrasim::Device& device, const std::vector<HostCase>& cases) {
  const std::string port = std::to_string(device.port());
  for (const HostCase& c : cases) {
    std::string host = c.host;
    if (const auto at = host.find("{port}"); at != std::string::npos) host.replace(at, 6, port);
    const std::size_t before = device.requests().size();
    const auto result = testsupport::runProcess(
        {CHECK_TEVRA_BINARY, "-H", host, "-P", c.port.empty() ? port : c.port},
        std::vector<std::string>{});
    EXPECT_EQ(result.standardOutput, c.reaches ? kReached : refusedLine(host)) << host;
    EXPECT_EQ(result.standardError, "") << host;
    EXPECT_EQ(result.exitCode, c.reaches ? 0 : 3) << host;
    EXPECT_EQ(device.requests().size() > before, c.reaches) << host;
  }
}

// Which texts are hosts is hostForUrl's table; here, that the check holds
// -H to it before anything is looked up or connected to.
TEST(CheckTevraHost, Ipv4AddressesReachTheDeviceAndNumbersOfOtherFormsReachNothing) {
  tevrasim::Device device;
  expectHostCases(device, {
                              {"127.0.0.1", "", true},
                              // A resolver reads it as 127.0.0.1.
                              {"127.1", "", false},
                              // The command line hands the text on as it stands.
                              {"127.0.0.1 ", "", false},
                              // A URL made of these would name the device's port.
                              {"127.0.0.1:{port}/x?", "9", false},
                              {"127.0.0.1:{port}", "9", false},
                          });
}

TEST(CheckTevraHost, Ipv6AddressesReachTheDeviceWithOrWithoutBrackets) {
  auto device = testserver::startOnIpv6Loopback<tevrasim::Device>();
  if (!device) GTEST_SKIP() << "no IPv6 loopback here";
  expectHostCases(*device, {
                               {"[::1]", "", true},
                               {"::1", "", true},
                               // A URL made of it would name the device's port.
                               {"[::1]:{port}", "9", false},
                           });
}

// A loopback device is reached directly, whatever proxy the environment
// names; an IPv4-mapped loopback address, which -H takes without brackets
// and the URL holds in them, is loopback too. (Every form of loopback is in
// the client's table.)
TEST(CheckTevraHost, LoopbackAddressesOfEveryFormNeverGoThroughTheProxy) {
  tevrasim::Device device;
  testserver::Server proxy;
  const std::string port = std::to_string(device.port());
  for (const std::string host : {"localhost", "::ffff:127.0.0.1"}) {
    const auto result = testsupport::runProcess(
        {CHECK_TEVRA_BINARY, "-H", host, "-P", port},
        std::vector<std::string>{"http_proxy=http://127.0.0.1:" + std::to_string(proxy.port())});
    EXPECT_EQ(result.standardOutput, kReached) << host;
    EXPECT_EQ(result.exitCode, 0) << host;
  }
  EXPECT_EQ(device.requests().size(), 2u);
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
