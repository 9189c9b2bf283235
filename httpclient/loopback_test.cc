/*
 * Checks isLoopback against tables of hosts that must and must not count as loopback, and checks
 * that isLocalhostName accepts names only, rejecting address texts.
 */
#include "httpclient/loopback.h"

#include <gtest/gtest.h>

namespace httpclient::detail {
namespace {

TEST(IsLoopback, Table) {
  for (std::string_view host :
       {"localhost", "LOCALHOST", "localhost.", "a.localhost", "x.y.LocalHost", ".localhost",
        "127.0.0.1", "127.255.0.9", "::1", "0::1", "::ffff:127.0.0.1", "::ffff:7f00:1",
        "::FFFF:127.255.255.255", "0:0:0:0:0:ffff:7f01:203"}) {
    EXPECT_TRUE(isLoopback(host)) << host;
  }
  for (std::string_view host :
       {"", "notlocalhost", "localhost.lab", "localhost.localdomain.lab", "localhost..", "0.0.0.0",
        "::", "::2", "127.0.0.1.lab", "::ffff:128.0.0.1", "::ffff:126.255.255.255", "::127.0.0.1",
        "64:ff9b::7f00:1", "::ffff:0:7f00:1"}) {
    EXPECT_FALSE(isLoopback(host)) << host;
  }
}

TEST(IsLocalhostName, NamesOnlyNeverAddresses) {
  EXPECT_TRUE(isLocalhostName("Device.LocalHost."));
  EXPECT_FALSE(isLocalhostName("127.0.0.1"));
  EXPECT_FALSE(isLocalhostName("::1"));
}

}  // namespace
}  // namespace httpclient::detail
