#include "tevrasim/device.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace tevrasim {
namespace {

using namespace std::chrono_literals;
using testserver::Fields;
using testserver::normalReply;
using testserver::Options;
using testserver::rawReply;
using testserver::Reply;
using testserver::TestAuthority;
using testserver::TlsIdentity;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Far longer than any exchange here needs; only a broken device reaches it.
constexpr auto kPatience = 3s;

Request getRequest(std::string_view target) {
  Request request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  return request;
}

// A client over a plain or TLS stream whose every operation ends within its
// patience: each call runs one asynchronous operation to completion.
template <class Stream>
class BasicClient {
 public:
  template <class... StreamArguments>
  explicit BasicClient(StreamArguments&&... arguments)
      : stream_(io_, std::forward<StreamArguments>(arguments)...) {}

  beast::tcp_stream& tcp() { return beast::get_lowest_layer(stream_); }
  Stream& stream() { return stream_; }
  // How the last operation ended.
  beast::error_code error() const { return error_; }

  bool connect(unsigned short port, std::string_view address = "127.0.0.1") {
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    return run([&](auto done) { tcp().async_connect(endpoint, done); });
  }

  bool send(Request request) {
    request.prepare_payload();
    return run([&](auto done) { http::async_write(stream_, request, done); });
  }

  bool sendBytes(std::string_view bytes) {
    return run([&](auto done) { asio::async_write(stream_, asio::buffer(bytes), done); });
  }

  std::optional<Response> receive(std::chrono::milliseconds patience = kPatience) {
    Response response;
    if (!run([&](auto done) { http::async_read(stream_, buffer_, response, done); }, patience)) {
      return std::nullopt;
    }
    return response;
  }

  // Reads until the device ends the connection; error() tells how it did.
  std::string receiveAll() {
    std::string received;
    auto sink = asio::dynamic_buffer(received);
    run([&](auto done) { asio::async_read(stream_, sink, done); });
    return received;
  }

  // Returns the number of reads it took to fill `bytes` bytes.
  int countReads(std::size_t bytes) {
    std::string received(bytes, '\0');
    int reads = 0;
    for (std::size_t filled = 0; filled < bytes; ++reads) {
      std::size_t got = 0;
      auto into = asio::buffer(received.data() + filled, bytes - filled);
      if (!run([&](auto done) {
            stream_.async_read_some(into, [&got, done](beast::error_code e, std::size_t n) {
              got = n;
              done(e, n);
            });
          })) {
        break;
      }
      filled += got;
    }
    return reads;
  }

  // Runs the operation that `start` begins, handing it a completion handler.
  template <class Start>
  bool run(Start start, std::chrono::milliseconds patience = kPatience) {
    tcp().expires_after(patience);
    error_ = {};
    start([this](beast::error_code e, auto&&...) { error_ = e; });
    io_.restart();
    io_.run();
    return !error_;
  }

 private:
  asio::io_context io_;
  Stream stream_;
  beast::flat_buffer buffer_;
  beast::error_code error_;
};

using Client = BasicClient<beast::tcp_stream>;

// One GET on a connection of its own.
std::optional<Response> get(const Device& device, std::string_view target) {
  Client client;
  if (!client.connect(device.port()) || !client.send(getRequest(target))) return std::nullopt;
  return client.receive();
}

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

TEST(DeviceTest, AnswersUnknownTargetsWith404) {
  Device device;
  for (std::string_view target : {"/", "/tpl/document.cgi", "/login.cgi"}) {
    auto response = get(device, target);
    ASSERT_TRUE(response) << target;
    EXPECT_EQ(response->result_int(), 404) << target;
  }
}

TEST(DeviceTest, ServesAbsoluteFormTargetsLikeAProxyWould) {
  Device device;
  auto response = get(device, "http://device.invalid:81" + std::string(kDocumentTarget));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body(), sampleDocument());
}

TEST(DeviceTest, ScriptedRepliesComeInOrderAndTheLastRepeats) {
  Device device;
  device.script("/s", {normalReply(302, "", {{"Location", "/t"}, {"Set-Cookie", "a=1"}}),
                       normalReply(201, "second")});
  Client client;
  ASSERT_TRUE(client.connect(device.port()));
  std::vector<std::pair<unsigned, std::string>> seen;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(client.send(getRequest("/s")));
    auto response = client.receive();
    ASSERT_TRUE(response) << client.error().message();
    seen.emplace_back(response->result_int(), response->body());
    if (i == 0) {
      EXPECT_EQ((*response)[http::field::location], "/t");
      EXPECT_EQ((*response)[http::field::set_cookie], "a=1");
    }
  }
  EXPECT_EQ(seen, (std::vector<std::pair<unsigned, std::string>>{
                      {302, ""}, {201, "second"}, {201, "second"}}));
}

TEST(DeviceTest, ScriptTakesPrecedenceOverTheDocument) {
  Device device;
  device.script(std::string(kDocumentTarget), {normalReply(500, "down")});
  auto response = get(device, kDocumentTarget);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->result_int(), 500);
  EXPECT_EQ(response->body(), "down");
}

TEST(DeviceTest, ChunkedReplyBodyGoesOutAsItStands) {
  Device device;
  device.script("/c",
                {normalReply(200, "3\r\nabc\r\n0\r\n\r\n", {{"Transfer-Encoding", "chunked"}})});
  auto response = get(device, "/c");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body(), "abc");
}

TEST(DeviceTest, LogsEveryRequestWithFieldsAsSent) {
  Device device;
  Client client;
  ASSERT_TRUE(client.connect(device.port()));
  ASSERT_TRUE(client.sendBytes(
      "POST /form?x=1 HTTP/1.1\r\nHost: h\r\ncOOkie: a=b\r\nX-Twice: 1\r\nX-Twice: 2\r\n"
      "Content-Length: 4\r\n\r\nbody"));
  ASSERT_TRUE(client.receive());
  ASSERT_TRUE(client.send(getRequest("/second")));
  ASSERT_TRUE(client.receive());

  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/form?x=1");
  EXPECT_EQ(requests[0].fields, (Fields{{"Host", "h"},
                                        {"cOOkie", "a=b"},
                                        {"X-Twice", "1"},
                                        {"X-Twice", "2"},
                                        {"Content-Length", "4"}}));
  EXPECT_EQ(requests[0].body, "body");
  EXPECT_EQ(requests[0].field("cookie"), "a=b");
  EXPECT_EQ(requests[0].field("x-twice"), "1");
  EXPECT_EQ(requests[0].field("Accept"), "");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/second");
}

TEST(DeviceTest, LoginHandlerAcceptsOnlyTheRightForm) {
  struct Case {
    http::verb method;
    std::string body;
    unsigned status;
  };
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
    EXPECT_EQ((*response)[http::field::location], accepted ? "/" : "") << c.body;
    EXPECT_EQ((*response)[http::field::set_cookie], accepted ? "sid=42; Path=/" : "") << c.body;
  }
}

TEST(DeviceTest, RawAndResetRepliesSendTheirBytesThenEndTheConnection) {
  const std::string raw = "HTTP/1.1 200 OK\r\n\r\nuntil the end";
  for (auto [mode, ending] :
       {std::pair{Reply::Mode::kRaw, make_error_code(asio::error::eof)},
        std::pair{Reply::Mode::kReset, make_error_code(asio::error::connection_reset)}}) {
    Device device;
    device.script("/r", {rawReply(raw, mode)});
    Client client;
    ASSERT_TRUE(client.connect(device.port()));
    ASSERT_TRUE(client.send(getRequest("/r")));
    std::string received = client.receiveAll();
    EXPECT_EQ(client.error(), ending) << client.error().message();
    // A reset may discard bytes that arrived but were not read yet.
    if (mode == Reply::Mode::kRaw) {
      EXPECT_EQ(received, raw);
    }
  }
}

TEST(DeviceTest, SlowDripSendsTheWholeResponseInPieces) {
  Device device;
  device.script("/drip", {testserver::slowDripReply("ok", 5ms)});
  Client client;
  ASSERT_TRUE(client.connect(device.port()));
  ASSERT_TRUE(client.send(getRequest("/drip")));
  const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  EXPECT_GT(client.countReads(whole.size()), 1);
  EXPECT_FALSE(client.error());
}

TEST(DeviceTest, EndlessReplyRepeatsItsBodyAfterTheHeadAsItStands) {
  Device device;
  device.script("/endless",
                {testserver::endlessReply("0123456789", {{"Transfer-Encoding", "chunked"}})});
  Client client;
  ASSERT_TRUE(client.connect(device.port()));
  ASSERT_TRUE(client.send(getRequest("/endless")));
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Far more than the socket buffers hold: the device keeps sending.
  constexpr std::size_t kRepeats = 100'000;
  std::string received(head.size() + kRepeats * 10, '\0');
  ASSERT_TRUE(client.run(
      [&](auto done) { asio::async_read(client.stream(), asio::buffer(received), done); }));
  EXPECT_EQ(received.substr(0, head.size()), head);
  EXPECT_EQ(received.substr(received.size() - 20), "01234567890123456789");

  // The client going away ends the endless reply, not the device.
  client.tcp().close();
  auto response = get(device, "/other");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->result_int(), 404u);
}

TEST(DeviceTest, DelayedReplyComesAfterItsDelay) {
  Device device;
  device.script("/slow", {testserver::delayedReply(normalReply(200, "late"), 400ms)});
  Client client;
  ASSERT_TRUE(client.connect(device.port()));
  ASSERT_TRUE(client.send(getRequest("/slow")));
  EXPECT_FALSE(client.receive(50ms));
  EXPECT_EQ(client.error(), beast::error::timeout);

  auto response = get(device, "/slow");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body(), "late");
}

TEST(DeviceTest, NeverAnsweringConnectionEndsWhenTheDeviceStops) {
  auto device = std::make_unique<Device>();
  device->script("/silent", {testserver::silentReply()});
  Client client;
  ASSERT_TRUE(client.connect(device->port()));
  ASSERT_TRUE(client.send(getRequest("/silent")));
  EXPECT_FALSE(client.receive(100ms));
  EXPECT_EQ(client.error(), beast::error::timeout);
  ASSERT_EQ(device->requests().size(), 1u);

  device.reset();  // must not wait for the silent connection
  // The device closed the connection rather than leaving it to hang.
  EXPECT_EQ(client.receiveAll(), "");
  EXPECT_NE(client.error(), beast::error::timeout);
  EXPECT_TRUE(client.error());
}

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

TEST(DeviceTest, RefusesAddressesBeyondLoopback) {
  EXPECT_THROW(Device(optionsAt("0.0.0.0")), std::invalid_argument);
}

using TlsClient = BasicClient<ssl::stream<beast::tcp_stream>>;

// A TLS context that trusts only `authority`'s certificates, when given.
ssl::context trusting(const TestAuthority* authority) {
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
  SSL_set_tlsext_host_name(client.stream().native_handle(), host.c_str());
  client.stream().set_verify_callback(ssl::host_name_verification(host));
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
  for (const Case& c :
       {Case{"127.0.0.1", "localhost"}, Case{"127.0.0.1", "127.0.0.1"}, Case{"::1", "::1"}}) {
    std::unique_ptr<Device> device;
    try {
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
  device.script("/raw", {rawReply("HTTP/1.1 200 OK\r\n\r\nto the end")});
  ssl::context context = trusting(&authority);
  TlsClient client(context);
  ASSERT_TRUE(client.connect(device.port()));
  ASSERT_TRUE(client.run(
      [&](auto done) { client.stream().async_handshake(ssl::stream_base::client, done); }));
  ASSERT_TRUE(client.send(getRequest("/raw")));
  EXPECT_EQ(client.receiveAll(), "HTTP/1.1 200 OK\r\n\r\nto the end");
  EXPECT_EQ(client.error(), asio::error::eof);  // close_notify, not a truncation
}

TEST(DeviceTest, TlsHandshakeFailsUnlessTheRightAuthorityAndHost) {
  TestAuthority authority;
  TestAuthority stranger;
  Device device(optionsAt("127.0.0.1", authority.issue("localhost")));
  ssl::context trustsStranger = trusting(&stranger);
  ssl::context trustsAuthority = trusting(&authority);
  EXPECT_TRUE(tlsGet(device, "127.0.0.1", trustsStranger, "localhost").first);
  EXPECT_TRUE(tlsGet(device, "127.0.0.1", trustsAuthority, "other.example").first);
  EXPECT_TRUE(tlsGet(device, "127.0.0.1", trustsAuthority, "127.0.0.1").first);
}

}  // namespace
}  // namespace tevrasim
