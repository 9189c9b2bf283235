/*
 * Tests the simulated device from the outside: each test starts a Device on loopback, talks to it
 * over real sockets through the test client helpers (plain or wrapped in TLS), and checks status,
 * headers and body. The cases cover the sample document, replacement documents, 404s,
 * absolute-form targets, scripts, the log-in form, IPv6 and HTTPS trust checks.
 */
#include "tevrasim/device.h"

#include <gtest/gtest.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "testserver/test_client.h"

namespace tevrasim {
namespace {

using namespace testserver::testclient;
using testserver::normalReply;
using testserver::Options;
using testserver::rawReply;
using testserver::TestAuthority;
using testserver::TlsIdentity;
namespace ssl = asio::ssl;

// Builds server options for a given listening address; with `tls` set, the device serves HTTPS
// with that identity.
Options optionsAt(std::string address, std::optional<TlsIdentity> tls = std::nullopt) {
  Options options;
  options.address = std::move(address);
  options.tls = std::move(tls);
  return options;
}

TEST(DeviceTest, ServesTheSampleDocumentAtTheDocumentTarget) {
  Device device;
  auto response = get(device, kDocumentTarget);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->result_int(), 200);
  EXPECT_EQ((*response)[http::field::content_type], "text/xml");
  EXPECT_EQ(response->body(), sampleDocument());
}

// The value text is inserted into the entry's value attribute, so a comma passes through unchanged
// while a quote, a less-than and an ampersand become entities.
TEST(DeviceTest, SampleDocumentCarriesTheValueTextEscaped) {
  EXPECT_NE(sampleDocument("21,5").find(R"(<entry sensorid="0" name="Temperature" value="21,5")"),
            std::string::npos);
  EXPECT_NE(sampleDocument(R"(a"<&)").find(R"(value="a&quot;&lt;&amp;")"), std::string::npos);
}

TEST(DeviceTest, ServesTheDocumentSetLast) {
  Device device;
  device.setDocument("<doc/>");
  auto response = get(device, kDocumentTarget);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body(), "<doc/>");
}

// Each target must match exactly: the document path without its query string is unknown, and
// /login.cgi is only handled after acceptLogin, which this test never calls.
TEST(DeviceTest, AnswersUnknownTargetsWith404) {
  Device device;
  for (std::string_view target : {"/", "/tpl/document.cgi", "/login.cgi"}) {
    auto response = get(device, target);
    ASSERT_TRUE(response) << target;
    EXPECT_EQ(response->result_int(), 404) << target;
  }
}

// The router reduces an absolute-form target to its path and query before matching, so the
// unresolvable host and port here do not matter.
TEST(DeviceTest, ServesAbsoluteFormTargetsLikeAProxyWould) {
  Device device;
  auto response = get(device, "http://device.invalid:81" + std::string(kDocumentTarget));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body(), sampleDocument());
}

TEST(DeviceTest, ScriptTakesPrecedenceOverTheDocument) {
  Device device;
  device.script(std::string(kDocumentTarget), {normalReply(500, "down")});
  auto response = get(device, kDocumentTarget);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->result_int(), 500);
  EXPECT_EQ(response->body(), "down");
}

TEST(DeviceTest, LoginHandlerAcceptsOnlyTheRightForm) {
  struct Case {
    http::verb method;
    std::string body;
    unsigned status;
  };
  // The first three bodies are expected to be accepted: field order, plus or percent escapes, and
  // hex digits in either case do not matter, and a repeated login_user is ignored because only the
  // first one counts. A user differing in case, a missing password field, an empty body, or a GET
  // with a correct body are all expected to get 403.
  const Case cases[] = {
      {http::verb::post, "login_pass=p+w%26d%3d&login_user=ad%6Din", 302},
      {http::verb::post, "login_user=admin&login_pass=p%20w%26d=", 302},
      {http::verb::post, "login_pass=p+w%26d%3d&login_user=admin&login_user=x", 302},
      {http::verb::post, "login_pass=p+w&login_user=admin", 403},
      {http::verb::post, "login_pass=p+w%26d%3d&login_user=Admin", 403},
      {http::verb::post, "login_pass=p+w%26d%3d", 403},
      {http::verb::post, "", 403},
      {http::verb::get, "login_pass=p+w%26d%3d&login_user=admin", 403},
  };
  Device device;
  device.acceptLogin("admin", "p w&d=", "sid=42; Path=/");
  for (const Case& c : cases) {
    Client client;
    ASSERT_TRUE(client.connect(device.port()));
    Request request(c.method, "/login.cgi", 11);
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    request.body() = c.body;
    ASSERT_TRUE(client.send(request));
    auto response = client.receive();
    ASSERT_TRUE(response) << c.body;
    EXPECT_EQ(response->result_int(), c.status) << c.body;
    bool accepted = c.status == 302;
    // A missing header reads as an empty string, so rejected replies must carry neither Location
    // nor Set-Cookie.
    EXPECT_EQ((*response)[http::field::location], accepted ? "/" : "") << c.body;
    EXPECT_EQ((*response)[http::field::set_cookie], accepted ? "sid=42; Path=/" : "") << c.body;
  }
}

// Hosts without IPv6 loopback fail to construct the device, and the test is skipped rather than
// failed.
TEST(DeviceTest, ServesOnIpv6Loopback) {
  std::unique_ptr<Device> device;
  try {
    device = std::make_unique<Device>(optionsAt("::1"));
  } catch (const std::exception& error) {
    GTEST_SKIP() << "no IPv6 loopback here: " << error.what();
  }
  Client client;
  ASSERT_TRUE(client.connect(device->port(), "::1"));
  ASSERT_TRUE(client.send(getRequest(kDocumentTarget)));
  auto response = client.receive();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body(), sampleDocument());
}

using TlsClient = BasicClient<ssl::stream<beast::tcp_stream>>;

// A TLS context that trusts only `authority`'s certificates, when given.
ssl::context trusting(const TestAuthority* authority) {
  // Peer verification is on, so with no authority (or the wrong one) the handshake must fail.
  ssl::context context(ssl::context::tls_client);
  context.set_verify_mode(ssl::verify_peer);
  if (authority) context.add_certificate_authority(asio::buffer(authority->certificatePem()));
  return context;
}

// Returns how a TLS handshake with `device`, expecting `host`, ended, and on
// success the status of a GET for the document.
std::pair<beast::error_code, unsigned> tlsGet(const Device& device, std::string_view address,
                                              ssl::context& context, const std::string& host) {
  TlsClient client(context);
  // Sends the host as SNI and checks the certificate against it, so `host` decides both which name
  // is asked for and which name must match.
  SSL_set_tlsext_host_name(client.stream().native_handle(), host.c_str());
  client.stream().set_verify_callback(ssl::host_name_verification(host));
  // Each step stops at its first failure and returns that error with status 0; on success the
  // status comes from the GET.
  if (!client.connect(device.port(), address)) return {client.error(), 0};
  if (!client.run(
          [&](auto done) { client.stream().async_handshake(ssl::stream_base::client, done); })) {
    return {client.error(), 0};
  }
  if (!client.send(getRequest(kDocumentTarget))) return {client.error(), 0};
  auto response = client.receive();
  return {client.error(), response ? response->result_int() : 0};
}

TEST(DeviceTest, TlsHandshakeSucceedsWithTheAuthorityTrusted) {
  TestAuthority authority;
  struct Case {
    std::string address;
    std::string host;
  };
  // The same authority issues a certificate for each host, covering a DNS name, an IPv4 literal
  // and an IPv6 literal.
  for (const Case& c :
       {Case{"127.0.0.1", "localhost"}, Case{"127.0.0.1", "127.0.0.1"}, Case{"::1", "::1"}}) {
    std::unique_ptr<Device> device;
    try {
      // Only a system_error from binding skips a case, such as an absent IPv6 loopback; other
      // exceptions still fail the test.
      device = std::make_unique<Device>(optionsAt(c.address, authority.issue(c.host)));
    } catch (const boost::system::system_error&) {
      continue;  // no IPv6 loopback here
    }
    ssl::context context = trusting(&authority);
    auto [error, status] = tlsGet(*device, c.address, context, c.host);
    EXPECT_FALSE(error) << c.host << ": " << error.message();
    EXPECT_EQ(status, 200) << c.host;
  }
}

TEST(DeviceTest, TlsRawReplyEndsWithACleanClose) {
  TestAuthority authority;
  Device device(optionsAt("127.0.0.1", authority.issue("localhost")));
  // A raw reply is written verbatim, with no Content-Length, so the client has to read until the
  // connection closes.
  device.script("/raw", {rawReply("HTTP/1.1 200 OK\r\n\r\nto the end")});
  ssl::context context = trusting(&authority);
  TlsClient client(context);
  ASSERT_TRUE(client.connect(device.port()));
  ASSERT_TRUE(client.run(
      [&](auto done) { client.stream().async_handshake(ssl::stream_base::client, done); }));
  ASSERT_TRUE(client.send(getRequest("/raw")));
  // receiveAll returns everything until the end of the stream, so the bytes must match the
  // scripted text exactly.
  EXPECT_EQ(client.receiveAll(), "HTTP/1.1 200 OK\r\n\r\nto the end");
  EXPECT_EQ(client.error(), asio::error::eof);  // close_notify, not a truncation
}

TEST(DeviceTest, TlsHandshakeFailsUnlessTheRightAuthorityAndHost) {
  TestAuthority authority;
  TestAuthority stranger;
  Device device(optionsAt("127.0.0.1", authority.issue("localhost")));
  ssl::context trustsStranger = trusting(&stranger);
  ssl::context trustsAuthority = trusting(&authority);
  // Each call is expected to fail the handshake: an untrusted authority, a host name the
  // certificate was not issued for, and an IP literal when the certificate names only localhost.
  EXPECT_TRUE(tlsGet(device, "127.0.0.1", trustsStranger, "localhost").first);
  EXPECT_TRUE(tlsGet(device, "127.0.0.1", trustsAuthority, "other.example").first);
  EXPECT_TRUE(tlsGet(device, "127.0.0.1", trustsAuthority, "127.0.0.1").first);
}

}  // namespace
}  // namespace tevrasim
