/*
 * Checks how a proxy is chosen from the environment. The table test feeds no_proxy texts straight
 * to bypassesProxy. The fixture tests call proxyFromEnvironment with http_proxy given a proxy and
 * the six other variables passed std::nullopt, so each test sets only the variables it checks.
 */
#include "httpclient/proxy.h"

#include <gtest/gtest.h>

#include "testsupport/environment.h"

namespace httpclient::detail {
namespace {

using testsupport::ScopedEnv;

// Only text is compared here: nothing is looked up or connected to.
TEST(BypassesProxy, Table) {
  // One row: the request's host and port, the no_proxy text, and whether that text must exempt the
  // request.
  struct Case {
    std::string_view host;
    unsigned short port;
    std::string_view noProxy;
    bool bypass;
  };
  // Rows that match nothing show where entries stop counting: "*." is neither the wildcard nor a
  // name, "/33", "/x" and "/" are no valid prefix lengths, 99999 is above what unsigned short
  // holds, and "+80" is not all digits. "0:0::0:1" matching "::1" shows that addresses compare by
  // value, not by text.
  const Case cases[] = {
      // Lists and wildcards.
      {"device.lab", 80, "", false},
      {"device.lab", 80, "*", true},
      {"device.lab", 80, "other.lab, *", true},
      {"device.lab", 80, "  other.lab ,\tdevice.lab  ", true},
      {"device.lab", 80, ",,", false},
      {"device.lab", 80, "*.", false},
      // Names match whole labels, in any letter case.
      {"device.lab", 80, "device.lab", true},
      {"DEVICE.lab", 80, "device.LAB", true},
      {"dev.example.com", 80, "example.com", true},
      {"dev.example.com", 80, ".example.com", true},
      {"dev.example.com", 80, "*.example.com", true},
      {"example.com", 80, ".example.com", true},
      {"dev.example.com.", 80, "example.com", true},
      {"dev.example.com", 80, "example.com.", true},
      {"badexample.com", 80, "example.com", false},
      {"badexample.com", 80, ".example.com", false},
      {"com", 80, "example.com", false},
      {"device.lab", 80, "device", false},
      // Addresses match exactly, never as name suffixes.
      {"127.0.0.1", 80, "127.0.0.1", true},
      {"127.0.0.10", 80, "127.0.0.1", false},
      {"127.0.0.1", 80, "0.0.1", false},
      {"127.0.0.1", 80, ".0.0.1", false},
      {"::1", 80, "::1", true},
      {"::1", 80, "[::1]", true},
      {"::1", 80, "0:0::0:1", true},
      {"::1", 80, "127.0.0.1", false},
      {"127.0.0.1", 80, "localhost", false},
      {"localhost", 80, "127.0.0.1", false},
      // CIDR blocks hold the addresses inside them.
      {"127.1.2.3", 80, "127.0.0.0/8", true},
      {"127.1.2.3", 80, "127.1.0.0/16", true},
      {"127.2.0.1", 80, "127.1.0.0/16", false},
      {"127.0.0.9", 80, "127.0.0.8/29", true},
      {"127.0.0.16", 80, "127.0.0.8/29", false},
      {"127.0.0.1", 80, "0.0.0.0/0", true},
      {"::1", 80, "::/127", true},
      {"::1", 80, "::2/127", false},
      {"::1", 80, "[::]/0", true},
      {"::1", 80, "fd00::/8", false},
      {"::1", 80, "0.0.0.0/0", false},
      {"127.0.0.1", 80, "::/0", false},
      {"127.0.0.1", 80, "127.0.0.0/33", false},
      {"127.0.0.1", 80, "127.0.0.0/x", false},
      {"127.0.0.1", 80, "127.0.0.0/", false},
      {"device.lab", 80, "0.0.0.0/0", false},
      // A port limits an entry to that port.
      {"device.lab", 8080, "device.lab:8080", true},
      {"device.lab", 80, "device.lab:8080", false},
      {"a.lab", 8080, ".lab:8080", true},
      {"127.0.0.1", 80, "127.0.0.1:80", true},
      {"127.0.0.1", 81, "127.0.0.1:80", false},
      {"::1", 8080, "[::1]:8080", true},
      {"::1", 80, "[::1]:8080", false},
      {"device.lab", 80, "device.lab:", false},
      {"device.lab", 80, "device.lab:99999", false},
      {"device.lab", 80, "device.lab:+80", false},
  };
  // EXPECT rather than ASSERT, so every row runs, and each failure names its host, port and list.
  for (const Case& c : cases) {
    EXPECT_EQ(bypassesProxy(c.host, c.port, c.noProxy), c.bypass)
        << c.host << " port " << c.port << " / " << c.noProxy;
  }
}

// http_proxy holds a value so that a result of "" can only come from an exemption, a loopback host
// or a variable that is not used.
class ProxyFromEnvironmentTest : public ::testing::Test {
 protected:
  ScopedEnv httpProxy{"http_proxy", "http://proxy.lab:3128"};
  ScopedEnv httpProxyUpper{"HTTP_PROXY", std::nullopt};
  ScopedEnv noProxy{"no_proxy", std::nullopt};
  ScopedEnv noProxyUpper{"NO_PROXY", std::nullopt};
  ScopedEnv httpsProxy{"https_proxy", std::nullopt};
  ScopedEnv httpsProxyUpper{"HTTPS_PROXY", std::nullopt};
  ScopedEnv requestMethod{"REQUEST_METHOD", std::nullopt};
};

// Which hosts are loopback is IsLoopback's table; here, that they go direct.
TEST_F(ProxyFromEnvironmentTest, LoopbackNeverAndOthersUnlessExempt) {
  for (std::string_view host : {"dev.localhost", "::ffff:127.0.0.1"}) {
    EXPECT_EQ(proxyFromEnvironment(host, 80, false), "") << host;
  }
  EXPECT_EQ(proxyFromEnvironment("device.lab", 80, false), "http://proxy.lab:3128");
  // The entry carries port 80, so the same host on 8080 is still proxied, under either spelling of
  // the variable.
  for (const char* variable : {"no_proxy", "NO_PROXY"}) {
    ScopedEnv exempt(variable, "device.lab:80");
    EXPECT_EQ(proxyFromEnvironment("device.lab", 80, false), "") << variable;
    EXPECT_EQ(proxyFromEnvironment("device.lab", 8080, false), "http://proxy.lab:3128") << variable;
  }
}

// When both spellings are set, only the lower-case one counts. no_proxy names other.lab, so
// device.lab is proxied even though NO_PROXY names it.
TEST_F(ProxyFromEnvironmentTest, LowerCaseVariablesComeFirst) {
  ScopedEnv upperProxy("HTTP_PROXY", "http://upper.lab:3128");
  ScopedEnv lowerExempt("no_proxy", "other.lab");
  ScopedEnv upperExempt("NO_PROXY", "device.lab");
  EXPECT_EQ(proxyFromEnvironment("device.lab", 80, false), "http://proxy.lab:3128");
  // An empty http_proxy counts as unset, and with REQUEST_METHOD unset the request falls back to
  // HTTP_PROXY.
  ScopedEnv emptyLower("http_proxy", "");
  EXPECT_EQ(proxyFromEnvironment("third.lab", 80, false), "http://upper.lab:3128");
}

// TLS requests take https_proxy, with the same exemptions; plain requests
// never do, nor TLS requests http_proxy.
TEST_F(ProxyFromEnvironmentTest, TlsRequestsTakeHttpsProxy) {
  // http_proxy is set here, but a TLS request never takes it, so it goes direct.
  EXPECT_EQ(proxyFromEnvironment("device.lab", 443, true), "");
  for (const char* variable : {"https_proxy", "HTTPS_PROXY"}) {
    ScopedEnv setting(variable, "http://tunnel.lab:3128");
    EXPECT_EQ(proxyFromEnvironment("device.lab", 443, true), "http://tunnel.lab:3128") << variable;
    EXPECT_EQ(proxyFromEnvironment("device.lab", 80, false), "http://proxy.lab:3128") << variable;
    EXPECT_EQ(proxyFromEnvironment("127.0.0.1", 443, true), "") << variable;
    // One no_proxy entry ".lab" exempts device.lab from the TLS proxy as well.
    ScopedEnv exempt("NO_PROXY", ".lab");
    EXPECT_EQ(proxyFromEnvironment("device.lab", 443, true), "") << variable;
  }
  // When both spellings are set, https_proxy wins over HTTPS_PROXY.
  ScopedEnv lower("https_proxy", "http://lower.lab:3128");
  ScopedEnv upper("HTTPS_PROXY", "http://upper.lab:3128");
  EXPECT_EQ(proxyFromEnvironment("device.lab", 443, true), "http://lower.lab:3128");
}

// In a CGI environment HTTP_PROXY may come from a request's "Proxy" field.
TEST_F(ProxyFromEnvironmentTest, UpperCaseHttpProxyIsIgnoredUnderCgi) {
  // http_proxy is left unset, so HTTP_PROXY is the only proxy for plain requests.
  ScopedEnv noLower("http_proxy", std::nullopt);
  ScopedEnv upper("HTTP_PROXY", "http://upper.lab:3128");
  EXPECT_EQ(proxyFromEnvironment("device.lab", 80, false), "http://upper.lab:3128");
  ScopedEnv cgi("REQUEST_METHOD", "GET");
  // Once REQUEST_METHOD is set, HTTP_PROXY is ignored and the request goes direct.
  EXPECT_EQ(proxyFromEnvironment("device.lab", 80, false), "");
  ScopedEnv lower("http_proxy", "http://lower.lab:3128");
  // Under CGI, the lower-case http_proxy is still taken.
  EXPECT_EQ(proxyFromEnvironment("device.lab", 80, false), "http://lower.lab:3128");
  ScopedEnv tunnel("HTTPS_PROXY", "http://tunnel.lab:3128");
  // Under CGI, HTTPS_PROXY is still taken for TLS requests; only HTTP_PROXY is dropped.
  EXPECT_EQ(proxyFromEnvironment("device.lab", 443, true), "http://tunnel.lab:3128");
}

}  // namespace
}  // namespace httpclient::detail
