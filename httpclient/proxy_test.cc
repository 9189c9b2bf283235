#include "httpclient/proxy.h"

#include <gtest/gtest.h>

namespace httpclient::detail {
namespace {

TEST(BypassesProxy, Table) {
  struct Case {
    std::string_view host;
    std::string_view noProxy;
    bool bypass;
  };
  const Case cases[] = {
      {"device.lab", "", false},
      {"device.lab", "*", true},
      {"device.lab", "other.lab, *", true},
      {"device.lab", "device.lab", true},
      {"DEVICE.lab", "device.LAB", true},
      {"a.device.lab", "device.lab", true},
      {"a.device.lab", ".device.lab", true},
      {"a.device.lab", "*.device.lab", true},
      {"device.lab", ".device.lab", true},
      {"xdevice.lab", "device.lab", false},
      {"lab", "device.lab", false},
      {"device.lab", "  other.lab ,\tdevice.lab  ", true},
      {"device.lab", ",,", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.10", "127.0.0.1", false},
      {"::1", "[::1]", true},
      {"::1", "::1", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bypassesProxy(c.host, c.noProxy), c.bypass) << c.host << " / " << c.noProxy;
  }
}

}  // namespace
}  // namespace httpclient::detail
