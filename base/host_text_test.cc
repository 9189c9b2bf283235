#include "base/host_text.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// A name of exactly `length` characters, of labels of 63 characters.
std::string nameOf(std::size_t length) {
  const std::string label(63, 'a');
  std::string name = label + "." + label + "." + label + "." + label;  // 255 characters
  return name.substr(name.size() - length);
}

TEST(HostForUrl, AcceptsNamesAndAddressesAndPutsIpv6InBrackets) {
  struct Accepted {
    std::string host;
    std::string inUrl;
  };
  const Accepted cases[] = {
      // DNS names; only the last label may not be all digits.
      {"localhost", "localhost"},
      {"lab-1.example.test", "lab-1.example.test"},
      {"LAB1.Example.TEST", "LAB1.Example.TEST"},
      {"device.test.", "device.test."},
      {"a", "a"},
      {"1a", "1a"},
      {"127.0.0.1x", "127.0.0.1x"},
      {"10.0.0.5.test", "10.0.0.5.test"},
      {std::string(63, 'a') + ".test", std::string(63, 'a') + ".test"},
      {nameOf(253), nameOf(253)},
      {nameOf(253) + ".", nameOf(253) + "."},
      // Dotted-decimal IPv4 addresses.
      {"127.0.0.1", "127.0.0.1"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"10.0.0.5", "10.0.0.5"},
      // IPv6 addresses, with or without their brackets.
      {"[::1]", "[::1]"},
      {"::1", "[::1]"},
      {"2001:db8::5", "[2001:db8::5]"},
      {"[2001:db8::5]", "[2001:db8::5]"},
      {"[0:0:0:0:0:0:0:1]", "[0:0:0:0:0:0:0:1]"},
      {"::ffff:192.0.2.1", "[::ffff:192.0.2.1]"},
  };
  for (const Accepted& c : cases) {
    Result<std::string> host = hostForUrl(c.host);
    ASSERT_TRUE(host.ok()) << c.host << ": " << host.message();
    EXPECT_EQ(host.value(), c.inUrl) << c.host;
  }
}

TEST(HostForUrl, RefusesEveryOtherText) {
  const std::string refused[] = {
      "",
      // More than a host: a port, a path, a query, user information.
      "127.0.0.1:8081/x?",
      "127.0.0.1:8081",
      "127.0.0.1/x",
      "127.0.0.1?x",
      "127.0.0.1#x",
      "user@127.0.0.1",
      "[::1]:8081",
      "lab1 ",
      " lab1",
      "lab 1",
      "lab1\n",
      std::string("lab1\0x", 6),
      // Numbers a resolver reads the old way, in octal, hexadecimal or short.
      "127.0.0.010",
      "0127.0.0.1",
      "010.0.0.5",
      "127.000.000.001",
      "127.1",
      "2130706433",
      "0x7f.1",
      "127.0.0.1.",
      // Not four decimal parts of 0 to 255.
      "256.0.0.1",
      "1.2.3.4.5",
      "-1.2.3.4",
      // Not a DNS name.
      "a..b",
      ".a",
      ".",
      "..",
      "a_b.test",
      "lab\xc3\xa9.test",
      std::string(64, 'a') + ".test",
      nameOf(254),
      nameOf(254) + ".",
      // Not an IPv6 address, or one with a zone, or half in brackets.
      "[127.0.0.1]",
      "[lab1]",
      "[::1",
      "::1]",
      "[]",
      "[[::1]]",
      "fe80::1%eth0",
      "[fe80::1%25eth0]",
      "1:2:3:4:5:6:7:8:9",
      ":::1",
      std::string("::1\0", 4),
  };
  for (const std::string& host : refused) {
    Result<std::string> result = hostForUrl(host);
    ASSERT_FALSE(result.ok()) << host << " gave " << result.value();
    EXPECT_EQ(result.message(), "not a host name or address: " + host);
  }
}

}  // namespace
}  // namespace base
