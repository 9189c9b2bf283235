// Name look-ups against a DNS stub on loopback and hosts files of the tests'
// own: no look-up here ever leaves the machine.
#include "httpclient/resolve.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testserver/dns_stub.h"
#include "testsupport/environment.h"

namespace httpclient::detail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testserver::DnsHost;
using testserver::DnsStub;
using testsupport::ScopedEnv;
using testsupport::TempFile;

constexpr std::chrono::milliseconds kShortLimit{300};
constexpr unsigned short kPort = 8080;

std::vector<std::string> texts(const Endpoints& endpoints) {
  std::vector<std::string> result;
  for (const auto& endpoint : endpoints) {
    result.push_back(endpoint.address().to_string() + " " + std::to_string(endpoint.port()));
  }
  return result;
}

// Every look-up reads the hosts file `hosts` and asks the DNS stub `dns`,
// never the machine's own.
class ResolveTest : public ::testing::Test {
 protected:
  base::Result<Endpoints> resolve(const std::string& host, const DnsStub& server,
                                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return resolveHost(ioc, host, kPort, std::chrono::steady_clock::now() + limit,
                       LookupSources{.servers = server.server(), .hostsFileFromEnvironment = true});
  }

  asio::io_context ioc{1};
  TempFile hosts{"127.0.0.3 in-both.test # a comment\n"};
  ScopedEnv hostsPath{"CARES_HOSTS", hosts.path()};
  DnsStub dns{{DnsHost{"in-both.test", {"127.0.0.9"}, {}},
               DnsHost{"dual.test", {"127.0.0.4"}, {"::1"}},
               DnsHost{"v4-only.test", {"127.0.0.5", "127.0.0.6"}, {}},
               DnsHost{"v6-only.test", {}, {"::1"}}, DnsHost{"dotless", {"127.0.0.7"}, {}}}};
};

TEST_F(ResolveTest, AddressTextsAreTakenAsTheyStand) {
  for (const std::string address : {"127.0.0.2", "::1", "::ffff:127.0.0.1"}) {
    auto endpoints = resolve(address, dns);
    ASSERT_TRUE(endpoints.ok()) << address << ": " << endpoints.message();
    EXPECT_THAT(texts(endpoints.value()), ElementsAre(address + " 8080"));
  }
  EXPECT_THAT(dns.questions(), IsEmpty());
}

TEST_F(ResolveTest, LocalhostNamesAreLoopbackWithoutAnyHostsFile) {
  ScopedEnv noHostsFile{"CARES_HOSTS", "/nonexistent/hosts"};
  for (const std::string name :
       {"localhost", "LocalHost", "localhost.", "device.localhost", "a.b.LOCALHOST."}) {
    auto endpoints = resolve(name, dns);
    ASSERT_TRUE(endpoints.ok()) << name << ": " << endpoints.message();
    EXPECT_THAT(texts(endpoints.value()), ElementsAre("127.0.0.1 8080", "::1 8080")) << name;
  }
  EXPECT_THAT(dns.questions(), IsEmpty());
}

TEST_F(ResolveTest, HostsFileEntriesComeBeforeTheDns) {
  auto endpoints = resolve("in-both.test", dns);
  ASSERT_TRUE(endpoints.ok()) << endpoints.message();
  EXPECT_THAT(texts(endpoints.value()), ElementsAre("127.0.0.3 8080"));
  EXPECT_THAT(dns.questions(), IsEmpty());
}

TEST_F(ResolveTest, DnsAnswersGiveEveryAddressOfBothFamilies) {
  struct Case {
    std::string name;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"dual.test", {"127.0.0.4 8080", "::1 8080"}},
      {"DUAL.test", {"127.0.0.4 8080", "::1 8080"}},
      {"v4-only.test", {"127.0.0.5 8080", "127.0.0.6 8080"}},
      {"v6-only.test", {"::1 8080"}},
  };
  for (const Case& c : cases) {
    auto endpoints = resolve(c.name, dns);
    ASSERT_TRUE(endpoints.ok()) << c.name << ": " << endpoints.message();
    std::vector<std::string> got = texts(endpoints.value());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(ResolveTest, UnknownNameFailsCleanly) {
  auto endpoints = resolve("missing.test", dns);
  ASSERT_FALSE(endpoints.ok());
  EXPECT_EQ(endpoints.message(), "lookup of missing.test: Domain name not found");
  EXPECT_THAT(dns.questions(), ::testing::Contains("missing.test"));
}

TEST_F(ResolveTest, SilentServerEndsAtTheDeadline) {
  DnsStub silent({}, DnsStub::Mode::kSilent);
  auto endpoints = resolve("quiet.test", silent, kShortLimit);
  ASSERT_FALSE(endpoints.ok());
  EXPECT_EQ(endpoints.message(), "lookup of quiet.test: time limit exceeded");
  EXPECT_THAT(silent.questions(), ::testing::Contains("quiet.test"));
  // The same context serves the next look-up.
  auto next = resolve("dual.test", dns);
  EXPECT_TRUE(next.ok()) << next.message();
}

// A hosts file that could block the look-up or feed it without end is
// refused at once, and the DNS is not asked in its stead.
TEST_F(ResolveTest, HostsFileThatIsNoRegularFileOfSomeSizeIsRefused) {
  testsupport::TempFifo fifo;
  TempFile huge{""};
  ASSERT_EQ(truncate(huge.path().c_str(), (16 << 20) + 1), 0);  // sparse: no disk space taken
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {fifo.path(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {"/tmp", "not a regular file"},
      {huge.path(), "larger than 16777216 bytes"},
  };
  for (const auto& c : cases) {
    ScopedEnv broken{"CARES_HOSTS", c.path};
    const auto start = std::chrono::steady_clock::now();
    auto endpoints = resolve("dual.test", dns);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
    ASSERT_FALSE(endpoints.ok()) << c.path;
    EXPECT_EQ(endpoints.message(), "lookup of dual.test: " + c.path + ": " + c.why);
  }
  EXPECT_THAT(dns.questions(), IsEmpty());
}

// HOSTALIASES is never read: an alias there would send a dotless name
// elsewhere, and a FIFO, /dev/zero or a huge file in its place would block
// or flood the look-up. The name is asked of the DNS as it stands.
TEST_F(ResolveTest, HostAliasesAreNeverRead) {
  TempFile aliases{"dotless dual.test\n"};
  testsupport::TempFifo fifo;
  TempFile huge{""};
  ASSERT_EQ(truncate(huge.path().c_str(), 96 << 20), 0);  // one line of NULs, no disk space taken
  for (const std::string& path :
       {aliases.path(), fifo.path(), std::string("/dev/zero"), huge.path()}) {
    ScopedEnv set{"HOSTALIASES", path};
    const auto start = std::chrono::steady_clock::now();
    auto endpoints = resolve("dotless", dns);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << path;
    ASSERT_TRUE(endpoints.ok()) << path << ": " << endpoints.message();
    EXPECT_THAT(texts(endpoints.value()), ElementsAre("127.0.0.7 8080")) << path;
  }
}

}  // namespace
}  // namespace httpclient::detail
