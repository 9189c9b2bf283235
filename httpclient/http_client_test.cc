/*
 * Tests of Client against a local scripted server: what requests look like, how bodies are framed
 * and limited, which malformed heads are taken or refused, how URLs and redirect locations are
 * checked and resolved, cookies, the time limit, environment proxies, and TLS verification with a
 * test authority. Each test scripts replies per request target with server.script, makes one or
 * more exchanges, then checks the result, the collected body and server.requests(), which records
 * what arrived. ClientTest's members clear the proxy variables and OPENSSL_CONF before its server
 * and client are built. TlsTest then trusts its own authority through SSL_CERT_FILE before
 * building tlsClient.
 */
#include "httpclient/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "httpclient/trust_store.h"
#include "testserver/server.h"
#include "testsupport/environment.h"

namespace httpclient {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using testserver::normalReply;
using testserver::rawReply;
using testserver::redirectReply;
using testserver::Reply;
using testserver::Server;
using testsupport::ScopedEnv;
using testsupport::TempFile;

// Short enough that each slow reply below runs past it: a 20-byte drip at 30 ms a byte takes about
// 600 ms, and 100 ms redirect hops pass 300 ms by the fourth.
constexpr std::chrono::milliseconds kShortLimit{300};

// A loopback port whose connections the kernel completes into the backlog
// and nobody ever reads or answers.
class SilentListener {
 public:
  // The address is zeroed, so sin_port is 0 and bind lets the kernel pick a free port. Nothing
  // ever calls accept, so connections complete into the backlog of 4 but get no bytes back. A TLS
  // handshake to this port therefore waits for an answer that never comes.
  SilentListener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
    // bind was asked for port 0, so the port the kernel chose is read back here into `address`.
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  unsigned short port() const { return port_; }

 private:
  int fd_;
  unsigned short port_ = 0;
};

// Every test runs without the proxies of the environment it was started in.
class ClientTest : public ::testing::Test {
 protected:
  // URLs for the fixture's own server; urlOf serves the extra servers tests make, such as `fresh`
  // or `other`.
  std::string url(const std::string& target) const { return urlOf(server, target); }
  static std::string urlOf(const Server& d, const std::string& target) {
    return "http://127.0.0.1:" + std::to_string(d.port()) + target;
  }
  // The Host field the client is expected to send: the URL's authority, address and port, as
  // written in url().
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }

  // GETs `target`, collecting the body.
  base::Result<Response> get(Client& client, const std::string& target) {
    // Cleared first so `body` holds only this exchange's pieces. The sink appends each piece and
    // returns a default Status, which lets the exchange go on; SinkErrorEndsTheExchangeWithIt
    // shows an error Status ending it instead.
    body.clear();
    return client.get(target, [this](std::string_view piece) {
      body += piece;
      return base::Status();
    });
  }

  // These ScopedEnv members come before `server` and `client`, so each variable is already unset
  // when the client is built and while every exchange runs. Both spellings are cleared because the
  // client reads either one.
  ScopedEnv noHttpProxy{"http_proxy", std::nullopt};
  ScopedEnv noHttpProxyUpper{"HTTP_PROXY", std::nullopt};
  ScopedEnv noNoProxy{"no_proxy", std::nullopt};
  ScopedEnv noNoProxyUpper{"NO_PROXY", std::nullopt};
  ScopedEnv noHttpsProxy{"https_proxy", std::nullopt};
  ScopedEnv noHttpsProxyUpper{"HTTPS_PROXY", std::nullopt};
  // Without this, an OpenSSL configuration named in the caller's environment could change how TLS
  // exchanges behave.
  ScopedEnv noOpensslConf{"OPENSSL_CONF", std::nullopt};
  Server server;
  // Proxies are not bypassed, so tests that set http_proxy or https_proxy in their own scope see
  // them honoured; the 5 s limit only bounds exchanges that go wrong.
  Client client{ClientOptions{.bypassProxies = false,
                              .userAgent = "check_tevra/0.1",
                              .timeLimit = std::chrono::seconds(5)}};
  std::string body;
};

// ElementsAre checks both the order and that no other field was sent. The query "b=c&d" reaches
// the server byte for byte, with no re-encoding.
TEST_F(ClientTest, GetSendsExactlyHostAndUserAgentAndStreamsTheBody) {
  server.script("/a?b=c&d", {normalReply(200, "hello body")});
  auto response = get(client, url("/a?b=c&d"));
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(response.value().status, 200u);
  EXPECT_EQ(body, "hello body");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/a?b=c&d");
  EXPECT_THAT(requests[0].fields,
              ElementsAre(Pair("Host", host()), Pair("User-Agent", "check_tevra/0.1")));
}

// A URL with no path at all still yields a request target of "/".
TEST_F(ClientTest, EmptyPathIsSentAsSlash) {
  ASSERT_TRUE(get(client, "http://127.0.0.1:" + std::to_string(server.port())).ok());
  EXPECT_EQ(server.requests().at(0).target, "/");
}

// The form goes out exactly as given, with no encoding by the client. Its length is 9: "a=1&b=%26"
// has nine characters. The type and length fields follow Host and User-Agent in that order.
TEST_F(ClientTest, PostSendsTheFormWithTypeAndLength) {
  server.script("/form", {normalReply(200, "dropped")});
  auto response = client.postForm(url("/form"), "a=1&b=%26");
  ASSERT_TRUE(response.ok()) << response.message();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_THAT(requests[0].fields,
              ElementsAre(Pair("Host", host()), Pair("User-Agent", "check_tevra/0.1"),
                          Pair("Content-Type", "application/x-www-form-urlencoded"),
                          Pair("Content-Length", "9")));
  EXPECT_EQ(requests[0].body, "a=1&b=%26");
}

// A 404 is no failure: the exchange succeeds, the status is reported, and the body still reaches
// the sink.
TEST_F(ClientTest, AnyStatusDeliversItsBody) {
  server.script("/missing", {normalReply(404, "<root/>")});
  auto response = get(client, url("/missing"));
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(response.value().status, 404u);
  EXPECT_EQ(response.value().reason, "Not Found");
  EXPECT_EQ(body, "<root/>");
}

// /coded has two replies, used in order by the two GETs of it. The first reply is a redirect whose
// own Content-Encoding (br) is ignored, because only the final /gz response counts. The second is
// a 502 whose reason phrase keeps its double space. /bare sends no phrase and gets the code's
// standard one; 555 has no standard one, so its reason stays empty.
TEST_F(ClientTest, TheFinalResponsesReasonAndContentCodingAreTold) {
  server.script("/coded", {redirectReply(302, "/gz", {{"Content-Encoding", "br"}}),
                           rawReply("HTTP/1.1 502 Proxy  Said So\r\nContent-Encoding: gzip\r\n"
                                    "Content-Length: 3\r\n\r\n\x1f\x8b\x08")});
  server.script("/gz", {rawReply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n"
                                 "Content-Length: 3\r\n\r\n\x1f\x8b\x08")});
  server.script("/bare", {rawReply("HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n")});
  server.script("/odd", {rawReply("HTTP/1.1 555\r\nContent-Length: 0\r\n\r\n")});
  auto gzip = get(client, url("/coded"));
  ASSERT_TRUE(gzip.ok()) << gzip.message();
  EXPECT_EQ(gzip.value().status, 200u);
  EXPECT_EQ(gzip.value().contentEncoding, "gzip");
  EXPECT_EQ(body, "\x1f\x8b\x08");  // as sent: no coding is undone
  auto proxied = get(client, url("/coded"));
  ASSERT_TRUE(proxied.ok()) << proxied.message();
  EXPECT_EQ(proxied.value().reason, "Proxy  Said So");
  auto bare = get(client, url("/bare"));
  ASSERT_TRUE(bare.ok()) << bare.message();
  EXPECT_EQ(bare.value().reason, "Not Found");  // the code's own, where none was sent
  EXPECT_EQ(bare.value().contentEncoding, "");
  auto odd = get(client, url("/odd"));
  ASSERT_TRUE(odd.ok()) << odd.message();
  EXPECT_EQ(odd.value().reason, "");
}

// A body in a transfer coding the client cannot undo would reach the sink
// still coded: the exchange fails naming the coding, and the sink gets nothing.
TEST_F(ClientTest, TransferCodingsOtherThanChunkedAreNamed) {
  // A body of one 3-byte chunk followed by the last chunk. In each case the message names every
  // coding before chunked as the server wrote it, case kept, joined by ", ". This holds even when
  // the codings come in two separate Transfer-Encoding fields.
  const std::string gzipChunk = "3\r\n\x1f\x8b\x08\r\n0\r\n\r\n";
  const struct {
    std::string fields;
    std::string coding;
  } cases[] = {
      {"Transfer-Encoding: gzip, chunked\r\n", "gzip"},
      {"Transfer-Encoding: x-custom, Deflate, chunked\r\n", "x-custom, Deflate"},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", "gzip"},
  };
  for (const auto& c : cases) {
    server.script("/coded", {rawReply("HTTP/1.1 200 OK\r\n" + c.fields + "\r\n" + gzipChunk)});
    body.clear();
    auto response = get(client, url("/coded"));
    EXPECT_EQ(response.message(), "the server sent the body in the transfer coding " + c.coding +
                                      ", which was not asked for")
        << c.fields;
    EXPECT_EQ(body, "") << c.fields;
  }
}

// The chunked body is joined from its 3- and 4-byte chunks. The Connection: close body has no
// length, so it runs until the server closes the connection.
TEST_F(ClientTest, ChunkedAndCloseDelimitedBodiesArriveWhole) {
  server.script("/chunked", {rawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                      "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n")});
  server.script("/close", {rawReply("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end")});
  ASSERT_TRUE(get(client, url("/chunked")).ok());
  EXPECT_EQ(body, "abcdefg");
  ASSERT_TRUE(get(client, url("/close")).ok());
  EXPECT_EQ(body, "until the end");
}

// The 100 and 103 answers are read and passed over. The cookie of the 103 is not among the final
// response's setCookies, which only hold the fields of the response that is returned.
TEST_F(ClientTest, InformationalAnswersBeforeTheFinalOneArePassedOver) {
  server.script("/info", {rawReply("HTTP/1.1 100 Continue\r\n\r\n"
                                   "HTTP/1.1 103 Early Hints\r\nSet-Cookie: early=1\r\n\r\n"
                                   "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal")});
  auto response = get(client, url("/info"));
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(response.value().status, 200u);
  EXPECT_EQ(body, "final");
  EXPECT_TRUE(response.value().setCookies.empty());
}

// (Not with an empty body, "0\r\n\r\n": Beast 1.81 then fails an assertion
// of its own in builds without NDEBUG, though its parsing is right;
// boostorg/beast pull request 2861.)
TEST_F(ClientTest, ChunkedBodyArrivingAByteAtATimeArrivesWhole) {
  // The chunked body, with its trailer, arrives one byte at a time 2 ms apart, so every chunk-size
  // line, chunk and trailer line is split across many reads. Only the chunk data, "abc", reaches
  // the sink; the trailer does not.
  Reply drip =
      testserver::slowDripReply("3\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n",
                                std::chrono::milliseconds(2), {{"Transfer-Encoding", "chunked"}});
  server.script("/drip", {drip});
  auto response = get(client, url("/drip"));
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(body, "abc");
}

// The sink's own error becomes the exchange's message word for word; the client adds no prefix.
TEST_F(ClientTest, SinkErrorEndsTheExchangeWithIt) {
  server.script("/x", {normalReply(200, "body")});
  auto response = client.get(
      url("/x"), [](std::string_view) { return base::Status(base::Error{"sink refused"}); });
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.message(), "sink refused");
}

// bigField alone is over 70000 bytes, past the 64 KiB head bound that
// LenientHeadsAreTakenTheirUnsafeNeighboursAreNot probes. The declared length 9000000 is past the
// default bodyLimit of 8 << 20 = 8388608 bytes, so it fails on the declaration alone, with only
// "abc" sent. An empty reply is also a failure, as is a length that the body falls short of.
TEST_F(ClientTest, BrokenResponsesFail) {
  const std::string bigField = "X-Big: " + std::string(70000, 'x') + "\r\n";
  struct Case {
    const char* name;
    std::string raw;
  };
  const Case cases[] = {
      {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n"},
      {"no answer at all", ""},
      {"header past the limit", "HTTP/1.1 200 OK\r\n" + bigField + "Content-Length: 0\r\n\r\n"},
      {"body past the limit", "HTTP/1.1 200 OK\r\nContent-Length: 9000000\r\n\r\nabc"},
  };
  for (const Case& c : cases) {
    server.script("/broken", {rawReply(c.raw)});
    EXPECT_FALSE(get(client, url("/broken")).ok()) << c.name;
  }
}

// The body limit counts the body as declared and as sent, whatever frames it.
TEST_F(ClientTest, BodiesUpToTheLimitAreTakenLongerOnesRefused) {
  // Proxies are bypassed and bodyLimit is 1000, so the limit is exactly the size of `whole`. "3e8"
  // is 1000 in hex, making one chunk exactly at the limit; the extra 1-byte chunk brings the total
  // to 1001. The last case sends 1001 bytes with no length, delimited by the end of the
  // connection, and is refused all the same.
  Client limited(ClientOptions{.bypassProxies = true, .bodyLimit = 1000});
  const std::string whole(1000, 'b');
  struct Case {
    const char* name;
    Reply reply;
    bool taken;
  };
  const Case cases[] = {
      {"length at the limit", normalReply(200, whole), true},
      {"length past the limit", normalReply(200, whole + "b"), false},
      {"chunked at the limit",
       normalReply(200, "3e8\r\n" + whole + "\r\n0\r\n\r\n", {{"Transfer-Encoding", "chunked"}}),
       true},
      {"chunked past the limit",
       normalReply(200, "3e8\r\n" + whole + "\r\n1\r\nb\r\n0\r\n\r\n",
                   {{"Transfer-Encoding", "chunked"}}),
       false},
      {"until the end past the limit", rawReply("HTTP/1.1 200 OK\r\n\r\n" + whole + "b"), false},
  };
  for (const Case& c : cases) {
    server.script("/limited", {c.reply});
    auto response = get(limited, url("/limited"));
    // Every case reuses the /limited target, and each script call replaces the reply before the
    // next exchange.
    EXPECT_EQ(response.ok(), c.taken) << c.name << ": " << response.message();
    if (c.taken) {
      EXPECT_EQ(body, whole) << c.name;
    } else {
      EXPECT_THAT(response.message(), HasSubstr("body limit exceeded")) << c.name;
    }
  }
}

// What the client holds unparsed is bounded: a chunk line or trailer that
// never ends fails the read long before the time limit, at little memory.
TEST_F(ClientTest, ChunkLinesAndTrailersWithoutEndFailEarly) {
  // 64 KiB of 'x' with no line end, repeated by the server for as long as the client reads. After
  // "1;" it is a chunk extension that never closes; after "0\r\nX-T: " it is a trailer field that
  // never closes. Each must fail with the parser's "buffer overflow" rather than grow without end
  // or wait for the 5 s limit.
  const std::string endlessText(64 * 1024, 'x');
  for (const auto& [name, piece] : {std::pair{"chunk extension", "1;" + endlessText},
                                    std::pair{"trailer", "0\r\nX-T: " + endlessText}}) {
    Reply endless = testserver::endlessReply(piece, {{"Transfer-Encoding", "chunked"}});
    server.script("/endless", {endless});
    auto response = get(client, url("/endless"));
    ASSERT_FALSE(response.ok()) << name;
    EXPECT_THAT(response.message(), HasSubstr("buffer overflow")) << name;
  }
}

// A head of exactly `size` bytes, lines ended by `eol`, with a body "ok".
std::string headOfSize(std::size_t size, const std::string& eol) {
  // The padding is sized so the head, through its blank line, is exactly `size` bytes; the 2-byte
  // body "ok" comes after and is not counted. With CR LF the start is 17 + 19 + 7 = 43 bytes, so
  // 64 KiB gets 65536 - 43 - 4 = 65489 'p's. `size` must exceed the start plus two line ends, or
  // the unsigned subtraction wraps.
  const std::string start = "HTTP/1.1 200 OK" + eol + "Content-Length: 2" + eol + "X-Pad: ";
  return start + std::string(size - start.size() - 2 * eol.size(), 'p') + eol + eol + "ok";
}

// A head whose one folded field, of lines of 100 bytes, makes it at least
// `size` bytes long, with a body "ok".
std::string foldedHeadOfSize(std::size_t size) {
  // Each pass adds 100 bytes: 97 'f's, a CR LF, and the space that makes the next line a
  // continuation. The loop stops once the head reaches `size`, and "end\r\n\r\n" adds 7 more
  // bytes. So 60000 ends under 64 KiB, and 65536 ends at least 7 bytes past it.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Folded: ";
  while (head.size() < size) head += std::string(97, 'f') + "\r\n ";
  return head + "end\r\n\r\nok";
}

// Each form small web servers use, which common clients take, beside its
// neighbour that stays refused as unsafe or ambiguous.
TEST_F(ClientTest, LenientHeadsAreTakenTheirUnsafeNeighboursAreNot) {
  // The cases come in groups: line ends, status lines, a length alongside Transfer-Encoding, NULs,
  // and head size. When chunked is the last coding it frames the body and any Content-Length is
  // ignored; when it is not last, the length frames the body. A NUL anywhere in the head fails the
  // exchange. Two equal Content-Length fields count as one, and different ones are refused.
  const std::string chunkedBody = "5\r\nhello\r\n0\r\n\r\n";
  struct Case {
    const char* name;
    std::string raw;
    std::optional<std::string> body;  // none: the exchange fails
  };
  const Case cases[] = {
      {"lines ended by bare LF", "HTTP/1.1 200 OK\nContent-Length: 5\n\nhello", "hello"},
      {"bare LF and CR LF mixed", "HTTP/1.1 200 OK\r\nContent-Length: 5\n\r\nhello", "hello"},
      {"folded field after bare LF", "HTTP/1.1 200 OK\nX-Folded: a\n b\nContent-Length: 5\n\nhello",
       "hello"},
      {"lines ended by bare CR", "HTTP/1.1 200 OK\rContent-Length: 5\r\rhello", std::nullopt},
      {"CR CR LF", "HTTP/1.1 200 OK\r\r\nContent-Length: 5\r\n\r\nhello", std::nullopt},

      {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 5\r\n\r\nhello", "hello"},
      {"no reason phrase, bare LF", "HTTP/1.1 404\nContent-Length: 5\n\nhello", "hello"},
      {"empty reason phrase", "HTTP/1.1 200 \r\nContent-Length: 5\r\n\r\nhello", "hello"},
      {"status code of two digits", "HTTP/1.1 20\r\nContent-Length: 5\r\n\r\nhello", std::nullopt},
      {"status code of four digits", "HTTP/1.1 2000\r\nContent-Length: 5\r\n\r\nhello",
       std::nullopt},
      {"no space after the version", "HTTP/1.1200 OK\r\nContent-Length: 5\r\n\r\nhello",
       std::nullopt},

      {"length, then chunked",
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody,
       "hello"},
      {"chunked, then length",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: identity, Chunked\r\ncontent-length: 1\r\n\r\n" +
           chunkedBody,
       "hello"},
      // A folded field counts as its unfolded form: chunked is not the last coding.
      {"chunked, identity, and a length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, identity\r\nContent-Length: 5\r\n\r\n"
       "hello, and more until the end",
       "hello"},
      {"chunked, then identity on a folded line, and a length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\t, identity\r\nContent-Length: 5\r\n"
       "\r\nhello, and more until the end",
       "hello"},
      {"chunked on a folded line, and a length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity,\r\n chunked\r\nContent-Length: 1\r\n\r\n" +
           chunkedBody,
       "hello"},
      {"chunked not the last coding, and a length",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked, gzip\r\n\r\nhello",
       std::nullopt},
      {"equal lengths twice",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", "hello"},
      {"different lengths",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 4\r\n\r\nhello", std::nullopt},

      {"NUL in the reason phrase", std::string("HTTP/1.1 200 O\0K\nContent-Length: 5\n\nhello", 41),
       std::nullopt},
      {"NUL in a field", std::string("HTTP/1.1 200 OK\nX-A: \0\nContent-Length: 5\n\nhello", 46),
       std::nullopt},
      // The limit counts the head as sent, before its lines get their CRs.
      {"head of 64 KiB", headOfSize(65536, "\r\n"), "ok"},
      {"head of 64 KiB, bare LF", headOfSize(65536, "\n"), "ok"},
      {"head past 64 KiB, bare LF", headOfSize(65537, "\n"), std::nullopt},
      {"head past 64 KiB", headOfSize(65537, "\r\n"), std::nullopt},
      {"folded field of 60 kB", foldedHeadOfSize(60000), "ok"},
      {"folded field past 64 KiB", foldedHeadOfSize(65536), std::nullopt},
  };
  for (const Case& c : cases) {
    server.script("/lenient", {rawReply(c.raw)});
    auto response = get(client, url("/lenient"));
    // Success must match whether a body is expected. The body is only compared when both agree, so
    // one wrong verdict reports once and does not compare stale data.
    EXPECT_EQ(response.ok(), c.body.has_value()) << c.name << ": " << response.message();
    if (c.body && response.ok()) {
      EXPECT_EQ(body, *c.body) << c.name;
    }
  }
}

// Informational answers with bare LF and no reason phrase are passed over just as well-formed ones
// are, and the bare-LF 200 after them is the final response.
TEST_F(ClientTest, InformationalAnswersWithBareLineFeedsArePassedOver) {
  server.script("/info", {rawReply("HTTP/1.1 100\n\nHTTP/1.1 103 Early Hints\nLink: </a>\n\n"
                                   "HTTP/1.1 200\nContent-Length: 5\n\nfinal")});
  auto response = get(client, url("/info"));
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(response.value().status, 200u);
  EXPECT_EQ(body, "final");
}

// In order: a negative port, an unbracketed IPv6 address, a scheme other than http or https, a
// port above 65535, no host, no URL at all, and a space before the colon. None may reach the
// server, which the empty request list proves.
TEST_F(ClientTest, UnusableUrlsFailWithoutSending) {
  const std::string port = std::to_string(server.port());
  for (const std::string& bad : std::vector<std::string>{
           "http://127.0.0.1:-1/x", "http://::1:" + port + "/x", "ftp://127.0.0.1:" + port + "/",
           "http://127.0.0.1:70000/x", "http:///x", "not a url", "http://127.0.0.1 :" + port}) {
    EXPECT_FALSE(get(client, bad).ok()) << bad;
  }
  EXPECT_TRUE(server.requests().empty());
}

// Such a host would otherwise be taken for the address it starts with.
TEST_F(ClientTest, HostsThatStartWithAnAddressAreRefused) {
  // Both with and without a port, the message must say "invalid URL", so the refusal comes from
  // checking the URL and not from a failed lookup.
  for (const char* bad : {"http://127.0.0.1x/x", "http://127.0.0.1x:81/x"}) {
    auto response = get(client, bad);
    ASSERT_FALSE(response.ok()) << bad;
    EXPECT_THAT(response.message(), HasSubstr("invalid URL")) << bad;
  }
}

TEST_F(ClientTest, RefusedConnectionFails) {
  // `gone` lives only inside the braces, so its port is known but nothing listens there by the
  // time of the GET. The message names the address that was connected to.
  unsigned short port = 0;
  {
    Server gone;
    port = gone.port();
  }
  auto response = get(client, "http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.message(), HasSubstr("connecting to 127.0.0.1"));
}

// "localhost" is resolved to reach the server, but the Host field keeps the name and port as the
// URL has them.
TEST_F(ClientTest, NamesAreLookedUp) {
  auto response = get(client, "http://localhost:" + std::to_string(server.port()) + "/missing");
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(server.requests().at(0).field("Host"), "localhost:" + std::to_string(server.port()));
}

// The test is skipped where no IPv6 loopback server can be started. The Host field keeps the
// brackets, as in "[::1]:port".
TEST(ClientIpv6Test, BracketedAddressWorks) {
  auto server = testserver::startOnIpv6Loopback();
  if (!server) GTEST_SKIP() << "no IPv6 loopback here";
  Client client(ClientOptions{});
  const std::string authority = "[::1]:" + std::to_string(server->port());
  auto response = client.get("http://" + authority + "/missing",
                             [](std::string_view) { return base::Status(); });
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(server->requests().at(0).field("Host"), authority);
}

// A fresh server per status keeps each one's request count at zero. "to?q=1" is relative to
// "/from", so it resolves to "/to?q=1", and the follow-up is always a GET.
TEST_F(ClientTest, GetFollowsTheFiveRedirectsOfAGet) {
  for (unsigned status : {301u, 302u, 303u, 307u, 308u}) {
    Server fresh;
    fresh.script("/from", {redirectReply(status, "to?q=1")});
    fresh.script("/to?q=1", {normalReply(200, "arrived")});
    auto response = get(client, urlOf(fresh, "/from"));
    ASSERT_TRUE(response.ok()) << status << ": " << response.message();
    EXPECT_EQ(body, "arrived") << status;
    auto requests = fresh.requests();
    ASSERT_EQ(requests.size(), 2u) << status;
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/to?q=1");
  }
}

// 300 is not among the followed codes, and a 302 without Location is final: its body goes to the
// sink. Two requests in all show neither was followed.
TEST_F(ClientTest, OtherRedirectStatusesAndMissingLocationAreFinal) {
  server.script("/other", {redirectReply(300, "/elsewhere")});
  server.script("/noloc", {normalReply(302, "no location")});
  auto multiple = get(client, url("/other"));
  ASSERT_TRUE(multiple.ok());
  EXPECT_EQ(multiple.value().status, 300u);
  auto withoutLocation = get(client, url("/noloc"));
  ASSERT_TRUE(withoutLocation.ok());
  EXPECT_EQ(withoutLocation.value().status, 302u);
  EXPECT_EQ(body, "no location");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ClientTest, EmptyLocationIsNoRedirect) {
  // Three forms of an empty value, including spaces and a tab, all count as no Location: the 302
  // and its body are final, after one request.
  for (const char* field : {"Location:", "Location: ", "Location: \t  "}) {
    Server fresh;
    fresh.script("/here", {rawReply(std::string("HTTP/1.1 302 Found\r\n") + field +
                                    "\r\nContent-Length: 5\r\n\r\nfinal")});
    auto response = get(client, urlOf(fresh, "/here"));
    ASSERT_TRUE(response.ok()) << field << ": " << response.message();
    EXPECT_EQ(response.value().status, 302u) << field;
    EXPECT_EQ(body, "final") << field;
    EXPECT_EQ(fresh.requests().size(), 1u) << field;
  }
}

// Each Location, sent in answer to a GET of /dir/page?x=1, and the target
// of the request that follows it. "PORT" stands for the server's port.
TEST_F(ClientTest, LocationIsResolvedKeepingItsEncoding) {
  // Percent-escapes are kept as sent, case included, and "%2e%2e" is not taken as a dot segment.
  // Real dot segments are removed. A fragment is dropped and never sent. A query-only reference
  // keeps the page's path. Bytes not allowed in a target are escaped with upper-case hex, like a
  // space as %20 and the two UTF-8 bytes of "é" as %C3%A9. The scheme is matched without regard to
  // case.
  const struct {
    std::string location;
    std::string target;
  } cases[] = {
      {"/moved/a%2Fb.xml", "/moved/a%2Fb.xml"},
      {"a%3Bb", "/dir/a%3Bb"},
      {"/a/%7e/%41%2f", "/a/%7e/%41%2f"},
      {"%2e%2e/x", "/dir/%2e%2e/x"},
      {"other", "/dir/other"},
      {"../x/./y", "/x/y"},
      {"/a/b/../../../c/.", "/c/"},
      {"./", "/dir/"},
      {"..", "/"},
      {"?y=2", "/dir/page?y=2"},
      {"page2?", "/dir/page2?"},
      {"#part", "/dir/page?x=1"},
      {"other?q#part", "/dir/other?q"},
      {"sub/a:b", "/dir/sub/a:b"},
      {"a b:c", "/dir/a%20b:c"},
      {"/a b/c", "/a%20b/c"},
      {"/caf\xc3\xa9", "/caf%C3%A9"},
      {"/q?a=\"{x|y}\\^`<>", "/q?a=%22%7Bx%7Cy%7D%5C%5E%60%3C%3E"},
      {"/t\tab", "/t%09ab"},
      {"/a[1]?b[]", "/a%5B1%5D?b%5B%5D"},
      {"//127.0.0.1:PORT/abs/../z?q", "/z?q"},
      {"HTTP://127.0.0.1:PORT/up/./", "/up/"},
      {"http://127.0.0.1:PORT", "/"},
  };
  const std::string port = std::to_string(server.port());
  for (const auto& c : cases) {
    std::string location = c.location;
    // Only the first "PORT" is replaced; each location holds at most one.
    if (auto at = location.find("PORT"); at != std::string::npos) location.replace(at, 4, port);
    // The second reply answers a follow-up that lands on this same target, as "#part" does. Other
    // follow-ups go to unscripted targets, and the server answers those as well, so each GET still
    // succeeds. `before` is needed because the server is shared and its request list grows across
    // cases.
    server.script("/dir/page?x=1", {redirectReply(302, location), normalReply(200, "arrived")});
    const std::size_t before = server.requests().size();
    auto response = get(client, url("/dir/page?x=1"));
    ASSERT_TRUE(response.ok()) << c.location << ": " << response.message();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 2) << c.location;
    EXPECT_EQ(requests.back().target, c.target) << c.location;
  }
}

// After a 302 or 303 to a POST, the next request is a GET with no body. The empty field values
// show that no Content-Type or Content-Length went with it either.
TEST_F(ClientTest, PostFollows302And303AsGetWithoutBody) {
  for (unsigned status : {302u, 303u}) {
    Server fresh;
    fresh.script("/login", {redirectReply(status, "/home")});
    ASSERT_TRUE(client.postForm(urlOf(fresh, "/login"), "a=b").ok());
    auto requests = fresh.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/home");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].field("Content-Type"), "");
    EXPECT_EQ(requests[1].field("Content-Length"), "");
  }
}

// For a POST these codes are the final response: the exchange succeeds with that status and sends
// nothing more.
TEST_F(ClientTest, PostDoesNotFollow301Or307Or308) {
  for (unsigned status : {301u, 307u, 308u}) {
    Server fresh;
    fresh.script("/login", {redirectReply(status, "/home")});
    auto response = client.postForm(urlOf(fresh, "/login"), "a=b");
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response.value().status, status);
    EXPECT_EQ(fresh.requests().size(), 1u);
  }
}

// Each of these locations has a scheme but no host. It must fail as an invalid location without a
// second request, not be read as a relative path. A relative reference whose colon comes after a
// slash, like "sub/a:b", is a path and is followed.
TEST_F(ClientTest, RedirectsToNoHostFailAndColonsLaterInAPathAreFollowed) {
  // Boost.URL 1.81 fails an assertion on some of these texts unless the
  // client refuses them first.
  for (const char* hostless : {"a:]", "http:[", "http:?", "x:#", "a: ", "http:/x", "http:x"}) {
    Server fresh;
    fresh.script("/from", {redirectReply(302, hostless)});
    auto response = get(client, urlOf(fresh, "/from"));
    ASSERT_FALSE(response.ok()) << hostless;
    EXPECT_THAT(response.message(), HasSubstr("invalid redirect location")) << hostless;
    EXPECT_EQ(fresh.requests().size(), 1u) << hostless;
  }
  server.script("/from/here", {redirectReply(302, "sub/a:b")});
  server.script("/from/sub/a:b", {normalReply(200, "arrived")});
  ASSERT_TRUE(get(client, url("/from/here")).ok());
  EXPECT_EQ(body, "arrived");
}

// A redirect's host is held to the rule of -H: it is neither looked up nor
// connected to otherwise, and the cause names it as the URL holds it. (Each
// would mean loopback to a client that let it through: nothing leaves.)
TEST_F(ClientTest, RedirectsToHostsThatAreNoNameOrAddressFail) {
  // Each host is refused before any lookup or connection, so the server sees only the first
  // request. The message shows the host percent-encoded as the URL holds it; the raw 0xFF byte
  // appears as "%FF". Short, zero-padded and single-number forms of an IPv4 address, an
  // underscore, an encoded NUL and an IPvFuture literal are all refused.
  const struct {
    std::string location;
    std::string host;
  } cases[] = {
      {"http://exa%FFmple%0A.localhost/", "exa%FFmple%0A.localhost"},
      {"http://exa\xffmple.localhost/", "exa%FFmple.localhost"},
      {"http://127.1:PORT/", "127.1"},
      {"http://127.000.0.1:PORT/", "127.000.0.1"},
      {"http://2130706433:PORT/", "2130706433"},
      {"http://dev_1.localhost/", "dev_1.localhost"},
      {"https://%6C%6F%63alhost%00/", "%6C%6F%63alhost%00"},
      {"http://[v7.future]/", "[v7.future]"},
  };
  const std::string port = std::to_string(server.port());
  for (const auto& c : cases) {
    std::string location = c.location;
    if (auto at = location.find("PORT"); at != std::string::npos) location.replace(at, 4, port);
    server.script("/from", {redirectReply(302, location)});
    const std::size_t before = server.requests().size();
    auto response = get(client, url("/from"));
    EXPECT_THAT(response.message(), HasSubstr(": not a host name or address: " + c.host))
        << c.location;
    EXPECT_EQ(server.requests().size(), before + 1) << c.location;
  }
  // Percent-encoding that undoes to a name is a name.
  server.script("/from", {redirectReply(302, "http://%6C%6F%63alhost:" + port + "/to")});
  server.script("/to", {normalReply(200, "arrived")});
  ASSERT_TRUE(get(client, url("/from")).ok());
  EXPECT_EQ(body, "arrived");
}

// /hop's eleven replies are used in order: ten redirects, then the 200, for eleven requests.
// /loop's one redirect answers every request, so the eleventh redirect in a row fails. That is
// eleven requests more, 22 in all.
TEST_F(ClientTest, TenRedirectsAreFollowedTheEleventhFails) {
  std::vector<Reply> chain;
  for (int i = 0; i < 10; ++i) chain.push_back(redirectReply(302, "/hop"));
  chain.push_back(normalReply(200, "end"));
  server.script("/hop", chain);
  auto ten = get(client, url("/hop"));
  ASSERT_TRUE(ten.ok()) << ten.message();
  EXPECT_EQ(body, "end");

  server.script("/loop", {redirectReply(302, "/loop")});
  auto eleven = get(client, url("/loop"));
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.message(), "stopped after 10 redirects");
  EXPECT_EQ(server.requests().size(), 11u + 11u);
}

// The cookie comes on the redirect itself. It goes with the follow-up to /check, and with a later
// GET of /again on the same client; the first request carries none.
TEST_F(ClientTest, CookiesOfRedirectsGoWithTheNextRequests) {
  server.script("/set", {redirectReply(302, "/check", {{"Set-Cookie", "sid=42; Path=/"}})});
  ASSERT_TRUE(get(client, url("/set")).ok());
  ASSERT_TRUE(get(client, url("/again")).ok());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].field("Cookie"), "");
  EXPECT_EQ(requests[1].field("Cookie"), "sid=42");
  EXPECT_EQ(requests[2].field("Cookie"), "sid=42");
}

// setCookies holds the raw field value. The other server has another port on the same address, and
// it still receives the cookie.
TEST_F(ClientTest, CookiesGoToEveryPortOfTheHost) {
  server.script("/set", {normalReply(200, "", {{"Set-Cookie", "sid=7"}})});
  auto response = get(client, url("/set"));
  ASSERT_TRUE(response.ok());
  EXPECT_THAT(response.value().setCookies, ElementsAre("sid=7"));
  Server other;
  ASSERT_TRUE(get(client, urlOf(other, "/x")).ok());
  EXPECT_EQ(other.requests().at(0).field("Cookie"), "sid=7");
}

// A fresh client per case with the 300 ms limit. The silent reply never answers. The drip takes
// about 600 ms for its 20 bytes. The delayed redirect points back at /slow, so its one reply
// answers every hop, 100 ms each. Each must fail with "time limit exceeded", showing that the
// limit spans reads and redirects rather than each step alone.
TEST_F(ClientTest, TimeLimitCoversTheWholeExchange) {
  Reply silent = testserver::silentReply();
  // Every byte comes well within the limit; the whole response does not.
  Reply drip = testserver::slowDripReply(std::string(20, 'x'), std::chrono::milliseconds(30));
  // Every hop comes well within the limit; the chain of them does not.
  Reply slowHop =
      testserver::delayedReply(redirectReply(302, "/slow"), std::chrono::milliseconds(100));
  for (const auto& [name, reply] : {std::pair{"silent", silent}, std::pair{"slow drip", drip},
                                    std::pair{"slow redirects", slowHop}}) {
    server.script("/slow", {reply});
    Client shortClient(ClientOptions{.bypassProxies = false, .timeLimit = kShortLimit});
    auto response = get(shortClient, url("/slow"));
    ASSERT_FALSE(response.ok()) << name;
    EXPECT_THAT(response.message(), HasSubstr("time limit exceeded")) << name;
  }
}

TEST_F(ClientTest, ProxyGetsTheAbsoluteFormRequest) {
  Server proxy;
  const std::string target = "http://device.invalid:8081/doc?x=1";
  proxy.script(target, {normalReply(200, "via proxy")});
  for (const char* variable : {"http_proxy", "HTTP_PROXY"}) {
    ScopedEnv setting(variable, "http://127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_TRUE(get(client, target).ok()) << variable;
    EXPECT_EQ(body, "via proxy");
  }
  auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, target);
  EXPECT_EQ(requests[0].field("Host"), "device.invalid:8081");
}

// A value without a scheme still names a usable proxy. http_proxy wins over HTTP_PROXY: if the
// upper-case value were used, the GET would go to port 1 and fail.
TEST_F(ClientTest, ProxyWithoutSchemeAndLowerCaseFirst) {
  Server proxy;
  ScopedEnv lower("http_proxy", "127.0.0.1:" + std::to_string(proxy.port()));
  ScopedEnv upper("HTTP_PROXY", "http://127.0.0.1:1");
  const std::string target = "http://device.invalid/x";
  ASSERT_TRUE(get(client, target).ok());
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, target);
}

TEST_F(ClientTest, LoopbackNeverGoesThroughTheProxy) {
  Server proxy;
  ScopedEnv setting("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  const std::string port = std::to_string(server.port());
  ASSERT_TRUE(get(client, "http://localhost:" + port + "/x").ok());
  EXPECT_EQ(server.requests().size(), 1u);
  // Nothing listens there, and the proxy is not asked either.
  auto elsewhere = get(client, "http://127.0.0.2:" + port + "/x");
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_THAT(elsewhere.message(), HasSubstr("connecting to 127.0.0.2"));
  if (auto ipv6 = testserver::startOnIpv6Loopback()) {
    ASSERT_TRUE(get(client, "http://[::1]:" + std::to_string(ipv6->port()) + "/x").ok());
    EXPECT_EQ(ipv6->requests().size(), 1u);
  }
  EXPECT_TRUE(proxy.requests().empty());
}

// Entries that fall just short of the host leave it to the proxy. (Those
// that cover it are in the table of bypassesProxy: going direct, the
// client would look the name up.)
TEST_F(ClientTest, NoProxyEntriesThatMissTheHostLeaveItToTheProxy) {
  // Each list misses baddevice.invalid:8081. A bare or dotted suffix does not match across a label
  // boundary; a port other than 8081 does not match; a loopback address is not the host;
  // "baddevice" lacks the domain. Every list is tried under both spellings, and each GET must
  // still come back from the proxy.
  Server proxy;
  ScopedEnv setting("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  const std::string target = "http://baddevice.invalid:8081/x";
  proxy.script(target, {normalReply(200, "via proxy")});
  for (const char* entries : {"device.invalid", ".device.invalid", "baddevice.invalid:8082",
                              "invalid:80", "127.0.0.1", "localhost, baddevice", "[::1]:8081"}) {
    for (const char* variable : {"no_proxy", "NO_PROXY"}) {
      ScopedEnv exempt(variable, entries);
      ASSERT_TRUE(get(client, target).ok()) << variable << "=" << entries;
      EXPECT_EQ(body, "via proxy") << variable << "=" << entries;
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTest, UnusableProxyFails) {
  // A proxy with a scheme other than http fails the exchange with "unusable proxy" instead of
  // being ignored.
  ScopedEnv setting("http_proxy", "socks5://127.0.0.1:1080");
  auto response = get(client, "http://device.invalid/x");
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.message(), HasSubstr("unusable proxy"));
}

// An HTTPS server whose certificate comes from a test authority, trusted
// through SSL_CERT_FILE alone.
class TlsTest : public ClientTest {
 protected:
  // The server presents a certificate for `name` from `authority`, which TlsTest's environment
  // makes trusted.
  static testserver::Options tlsOptions(const testserver::TestAuthority& authority,
                                        const std::string& name) {
    testserver::Options options;
    options.tls = authority.issue(name);
    return options;
  }
  // The path is always "/missing"; the servers answer unscripted targets with a 404, which the TLS
  // tests take as success.
  std::string httpsUrl(const Server& d, const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(d.port()) + "/missing";
  }

  // Declared in this order so the PEM file exists and SSL_CERT_FILE names it before tlsClient is
  // built. SSL_CERT_DIR is unset, so this file is the only source of trust.
  testserver::TestAuthority authority;
  TempFile trusted{authority.certificatePem()};
  ScopedEnv trust{"SSL_CERT_FILE", trusted.path()};
  ScopedEnv noTrustDirectory{"SSL_CERT_DIR", std::nullopt};
  Client tlsClient{ClientOptions{.bypassProxies = true, .timeLimit = std::chrono::seconds(5)}};
};

// Both an IP address and a name verify when the certificate is issued for that exact host.
TEST_F(TlsTest, VerifiedAddressAndNameSucceed) {
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    Server secure(tlsOptions(authority, host));
    auto response = get(tlsClient, httpsUrl(secure, host));
    ASSERT_TRUE(response.ok()) << host << ": " << response.message();
    EXPECT_EQ(response.value().status, 404u);
    EXPECT_EQ(secure.requests().at(0).target, "/missing");
  }
}

// The message ends with the system's error text. The server records no request, because the
// exchange stops before any handshake.
TEST_F(TlsTest, TrustFileThatCannotBeReadFails) {
  Server secure(tlsOptions(authority, "127.0.0.1"));
  ScopedEnv missing("SSL_CERT_FILE", "/nonexistent/ca.pem");
  Client fresh(ClientOptions{.bypassProxies = true, .timeLimit = std::chrono::seconds(5)});
  auto response = get(fresh, httpsUrl(secure));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.message(),
            "cannot load the trusted certificates of /nonexistent/ca.pem: No such file or "
            "directory");
  EXPECT_TRUE(secure.requests().empty());
}

// Trusted-certificate files that are no regular files of some size would
// block the handshake or feed it without end: they are refused before any
// connection, the bundle and each file verification may open in the
// directory alike.
TEST_F(TlsTest, TrustFilesThatAreNoRegularFilesOfSomeSizeAreRefused) {
  // The fifo, /dev/zero and the /tmp directory are not regular files. `huge` is a sparse file one
  // byte past kTrustFileLimit, which the message gives as 524288. In the last case SSL_CERT_FILE
  // holds an unrelated certificate, so verification looks in the directories. "/nonexistent" is
  // skipped, and the fifo under the authority's hashed name is refused. Every case must end within
  // 2 s.
  Server secure(tlsOptions(authority, "127.0.0.1"));
  testsupport::TempFifo fifo;
  TempFile huge{""};
  ASSERT_EQ(truncate(huge.path().c_str(), detail::kTrustFileLimit + 1), 0);  // sparse
  // Of another subject than the authority's: verification looks for the
  // authority in the directory.
  TempFile otherTrust(authority.issue("elsewhere.example").certificatePem);
  testsupport::TempDirectory hashed;
  const std::string hashedFifo = hashed.path() + "/" + authority.hashedName();
  ASSERT_EQ(mkfifo(hashedFifo.c_str(), 0600), 0);
  const struct {
    std::string certFile;
    std::string certDir;
    std::string error;
  } cases[] = {
      {fifo.path(), "",
       "cannot load the trusted certificates of " + fifo.path() + ": not a regular file"},
      {"/dev/zero", "", "cannot load the trusted certificates of /dev/zero: not a regular file"},
      {"/tmp", "", "cannot load the trusted certificates of /tmp: not a regular file"},
      {huge.path(), "",
       "cannot load the trusted certificates of " + huge.path() + ": larger than 524288 bytes"},
      {otherTrust.path(), "/nonexistent:" + hashed.path(),
       "cannot use the trusted certificates in /nonexistent:" + hashed.path() + ": " + hashedFifo +
           ": not a regular file"},
  };
  for (const auto& c : cases) {
    ScopedEnv file("SSL_CERT_FILE", c.certFile);
    ScopedEnv directory("SSL_CERT_DIR", c.certDir);
    Client fresh(ClientOptions{.bypassProxies = true, .timeLimit = std::chrono::seconds(5)});
    const auto start = std::chrono::steady_clock::now();
    auto response = get(fresh, httpsUrl(secure));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.error;
    ASSERT_FALSE(response.ok()) << c.error;
    EXPECT_EQ(response.message(), c.error);
  }
  EXPECT_TRUE(secure.requests().empty());
}

// Loading the bundle is part of the exchange and ends at its deadline.
TEST_F(TlsTest, TrustBundleLoadsWithinTheExchangeTime) {
  Server secure(tlsOptions(authority, "127.0.0.1"));
  // A zero limit means the deadline has already passed when the bundle is loaded. The failure
  // names the bundle's path, and nothing is sent.
  Client noTime(ClientOptions{.bypassProxies = true, .timeLimit = std::chrono::milliseconds(0)});
  auto response = get(noTime, httpsUrl(secure));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.message(),
            "cannot load the trusted certificates of " + trusted.path() + ": time limit exceeded");
  EXPECT_TRUE(secure.requests().empty());
}

// The directory's files, links to them included, are read when
// verification looks for an issuer there.
TEST_F(TlsTest, HashedDirectoryVerifies) {
  // The temporary ofstream is destroyed at the end of its statement, so the PEM is complete on
  // disk before the symlink to it is made. The link carries the authority's hashed name.
  // SSL_CERT_FILE holds only an unrelated certificate, so success shows that the issuer came from
  // the directory, through the link.
  Server secure(tlsOptions(authority, "127.0.0.1"));
  TempFile otherTrust(authority.issue("elsewhere.example").certificatePem);
  testsupport::TempDirectory hashed;
  const std::string pem = hashed.path() + "/authority.pem";
  std::ofstream(pem) << authority.certificatePem();
  ASSERT_EQ(symlink(pem.c_str(), (hashed.path() + "/" + authority.hashedName()).c_str()), 0);
  ScopedEnv file("SSL_CERT_FILE", otherTrust.path());
  ScopedEnv directory("SSL_CERT_DIR", hashed.path());
  Client fresh(ClientOptions{.bypassProxies = true, .timeLimit = std::chrono::seconds(5)});
  auto response = get(fresh, httpsUrl(secure));
  ASSERT_TRUE(response.ok()) << response.message();
}

// Only a stranger's authority is trusted. The failure names where the connection went, port
// included, and the verification result, and the server sees no request.
TEST_F(TlsTest, UntrustedAuthorityFailsNamingTheVerificationResult) {
  Server secure(tlsOptions(authority, "127.0.0.1"));
  testserver::TestAuthority stranger;
  TempFile otherTrust(stranger.certificatePem());
  ScopedEnv distrust("SSL_CERT_FILE", otherTrust.path());
  Client fresh(ClientOptions{.bypassProxies = true, .timeLimit = std::chrono::seconds(5)});
  auto response = get(fresh, httpsUrl(secure));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.message(),
            "connecting to 127.0.0.1 port " + std::to_string(secure.port()) +
                ": certificate verify failed: unable to get local issuer certificate");
  EXPECT_TRUE(secure.requests().empty());
}

// One fault per case, in host name, in IP address and in validity period. Each message carries ":
// certificate verify failed: " and then the verdict, and no request reaches the server.
TEST_F(TlsTest, EachCertificateFaultIsNamed) {
  using Validity = testserver::TestAuthority::Validity;
  struct Case {
    std::string host;  // in the URL
    std::string certified;
    Validity validity;
    std::string verdict;
  };
  const Case cases[] = {
      {"localhost", "device.example", Validity::kNow, "hostname mismatch"},
      {"127.0.0.1", "127.0.0.2", Validity::kNow, "IP address mismatch"},
      {"127.0.0.1", "127.0.0.1", Validity::kExpired, "certificate has expired"},
      {"localhost", "localhost", Validity::kNotYetValid, "certificate is not yet valid"},
  };
  for (const Case& c : cases) {
    testserver::Options options;
    options.tls = authority.issue(c.certified, c.validity);
    Server secure(options);
    auto response = get(tlsClient, httpsUrl(secure, c.host));
    ASSERT_FALSE(response.ok()) << c.verdict;
    EXPECT_THAT(response.message(), HasSubstr(": certificate verify failed: " + c.verdict));
    EXPECT_TRUE(secure.requests().empty()) << c.verdict;
  }
}

// Embedded TLS stacks end the connection without close_notify. That ends a
// body that only the end of the connection delimits; a body with a length
// or chunks cut short that way stays refused.
TEST_F(TlsTest, CloseWithoutCloseNotifyEndsOnlyABodyWithoutLength) {
  using Mode = Reply::Mode;
  // Mode::kCut ends the connection without close_notify. That is accepted only where the end of
  // the connection is itself the end of the body: with no length, under HTTP/1.1 or 1.0, or with a
  // length already met. Any body or head left short fails with "stream truncated".
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> body;  // none: the exchange fails
  };
  const Case cases[] = {
      {"until the end, close_notify",
       rawReply("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nthe whole body"), "the whole body"},
      {"until the end, no close_notify",
       rawReply("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nthe whole body", Mode::kCut),
       "the whole body"},
      {"HTTP/1.0 until the end, no close_notify",
       rawReply("HTTP/1.0 200 OK\r\n\r\nthe whole body", Mode::kCut), "the whole body"},
      {"whole length, no close_notify",
       rawReply("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody", Mode::kCut), "body"},
      {"length cut short, no close_notify",
       rawReply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", Mode::kCut), std::nullopt},
      {"chunks cut short, no close_notify",
       rawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", Mode::kCut),
       std::nullopt},
      {"head cut short, no close_notify", rawReply("HTTP/1.1 200 OK\r\nConn", Mode::kCut),
       std::nullopt},
  };
  // One TLS server serves every case; each script call replaces the /missing reply.
  Server secure(tlsOptions(authority, "127.0.0.1"));
  for (const Case& c : cases) {
    secure.script("/missing", {c.reply});
    auto response = get(tlsClient, httpsUrl(secure));
    ASSERT_EQ(response.ok(), c.body.has_value()) << c.name << ": " << response.message();
    if (c.body) {
      EXPECT_EQ(body, *c.body) << c.name;
    } else {
      EXPECT_THAT(response.message(), HasSubstr("stream truncated")) << c.name;
    }
  }
}

TEST_F(TlsTest, PlainRedirectToHttpsIsVerified) {
  Server secure(tlsOptions(authority, "127.0.0.1"));
  server.script("/up", {redirectReply(302, httpsUrl(secure))});
  auto response = get(client, url("/up"));
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(secure.requests().size(), 1u);

  Server wrong(tlsOptions(authority, "device.example"));
  server.script("/up", {redirectReply(302, httpsUrl(wrong))});
  EXPECT_FALSE(get(client, url("/up")).ok());
}

// http_proxy applies only to plain requests. With tlsClient's bypassProxies, an https URL goes
// direct, and the proxy sees no request.
TEST_F(TlsTest, TlsNeverUsesTheProxy) {
  Server proxy;
  ScopedEnv setting("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  Server secure(tlsOptions(authority, "127.0.0.1"));
  ASSERT_TRUE(get(tlsClient, httpsUrl(secure)).ok());
  EXPECT_TRUE(proxy.requests().empty());
}

// https_proxy is asked for a tunnel by CONNECT, under the exchange's
// deadline. (A tunnel that opens, through a real proxy, is tried in
// integration/web_servers_test.sh; which proxy a request takes, in
// proxy_test.cc.)
TEST_F(ClientTest, HttpsProxyIsAskedForATunnel) {
  // The proxy is scripted by the CONNECT target, host and port. A 407 answer fails the tunnel, and
  // the message names the proxy's address and the status. In the second exchange, with no port in
  // the URL, the CONNECT target uses 443. The silent proxy then leaves the short client to fail at
  // its time limit.
  Server proxy;
  ScopedEnv setting("https_proxy", "127.0.0.1:" + std::to_string(proxy.port()));
  proxy.script("device.invalid:8443", {normalReply(407, "authenticate first")});
  auto refused = get(client, "https://device.invalid:8443/x");
  EXPECT_EQ(refused.message(), "connecting to 127.0.0.1 port " + std::to_string(proxy.port()) +
                                   ": the proxy answered the tunnel request with HTTP 407");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].target, "device.invalid:8443");
  EXPECT_EQ(proxy.requests()[0].field("Host"), "device.invalid:8443");
  proxy.script("device.invalid:443", {testserver::silentReply()});
  Client shortClient(ClientOptions{.bypassProxies = false, .timeLimit = kShortLimit});
  auto silent = get(shortClient, "https://device.invalid/x");
  EXPECT_THAT(silent.message(), HasSubstr("time limit exceeded"));
  EXPECT_EQ(proxy.requests().back().target, "device.invalid:443");
}

// OPENSSL_CONF admits what a site asks for, by the system_default settings
// of its ssl_conf section alone; a file that cannot be used fails every
// TLS exchange, naming it.
TEST_F(TlsTest, OpensslConfSettingsApplyToTls) {
  // The chain runs openssl_conf to [a], ssl_conf to [b], system_default to [c]; each case's
  // settings go under [c]. A file with no ssl_conf section changes nothing. Settings that leave no
  // protocol fail at the connection. An unknown setting, a bad section header and an .include each
  // fail with a message naming it.
  const std::string sections =
      "openssl_conf = a\n[a]\nssl_conf = b\n[b]\nsystem_default = c\n[c]\n";
  const struct {
    std::string name;
    std::string config;
    std::optional<std::string> error;  // none: the exchange succeeds
  } cases[] = {
      {"settings TLS 1.3 meets", sections + "MinProtocol = TLSv1.2\nCipherString = DEFAULT\n",
       std::nullopt},
      {"no ssl_conf section", "openssl_conf = a\n[a]\nx = y\n", std::nullopt},
      {"no protocol left", sections + "MinProtocol = TLSv1.3\nMaxProtocol = TLSv1.2\n",
       "connecting to 127.0.0.1 port"},
      {"an unknown setting", sections + "NoSuch = 1\n", "cannot apply NoSuch = 1"},
      {"a broken section", "[unclosed\n", "cannot be read, at line 1"},
      {"an include", ".include /etc/ssl/openssl.cnf\n" + sections, "includes other files"},
  };
  Server secure(tlsOptions(authority, "127.0.0.1"));
  for (const auto& c : cases) {
    TempFile config(c.config);
    ScopedEnv setting("OPENSSL_CONF", config.path());
    Client fresh(ClientOptions{.bypassProxies = true, .timeLimit = std::chrono::seconds(5)});
    auto response = get(fresh, httpsUrl(secure));
    EXPECT_EQ(response.ok(), !c.error.has_value()) << c.name << ": " << response.message();
    if (c.error) {
      EXPECT_THAT(response.message(), HasSubstr(*c.error)) << c.name;
    }
  }
  // A configuration file that does not exist fails the exchange, with the system's error text
  // after the path.
  ScopedEnv missing("OPENSSL_CONF", "/nonexistent/openssl.cnf");
  Client fresh(ClientOptions{.bypassProxies = true, .timeLimit = std::chrono::seconds(5)});
  EXPECT_EQ(get(fresh, httpsUrl(secure)).message(),
            "the OpenSSL configuration /nonexistent/openssl.cnf: No such file or directory");
}

TEST_F(TlsTest, TimeLimitCoversTheHandshake) {
  // The TCP connection completes but the listener never answers, so the TLS handshake never gets a
  // reply. Only the short limit can end the exchange.
  SilentListener silent;
  Client shortClient(ClientOptions{.bypassProxies = true, .timeLimit = kShortLimit});
  auto response = get(shortClient, "https://127.0.0.1:" + std::to_string(silent.port()) + "/");
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.message(), HasSubstr("time limit exceeded"));
}

// The size is written in lower-case hex, the extension follows it on the size line, then the data
// and CR LF. For a 64 KiB block the size line starts "10000", the hex for 65536.
std::string chunkOf(std::string_view extension, std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx", data.size());
  return std::string(size) + std::string(extension) + "\r\n" + std::string(data) + "\r\n";
}

// Peers that keep the socket full, over plain TCP and over TLS: each
// exchange ends at its limit (or at a bound of its own that comes sooner),
// however much data is still waiting.
TEST_F(TlsTest, PeersThatKeepSendingEndInTime) {
  // Long enough for a handshake in a sanitizer build, so that the bounds of
  // their own that come sooner show; the bound is generous: never ending is
  // the fault.
  constexpr auto kLimit = std::chrono::seconds(1);
  // The limit is 1 s; kBound only catches an exchange that keeps reading far past it.
  constexpr auto kBound = std::chrono::seconds(6);
  const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string block(64 * 1024, 'x');
  // Each repetition sends 1000 trailer lines of 14 bytes each, 14000 bytes.
  std::string trailers;  // sent a thousand at a time, as fast as a peer can
  for (int i = 0; i < 1000; ++i) trailers += "X-Trailer: t\r\n";
  const struct {
    const char* name;
    Reply reply;
    const char* error;
  } cases[] = {
      {"interim storm",
       testserver::endlessRawReply("HTTP/1.1 100 Continue\r\n\r\n",
                                   "HTTP/1.1 100 Continue\r\n\r\n"),
       "more than 100 informational answers"},
      {"interim storm, then a body forever",
       testserver::endlessRawReply("HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\n\r\n",
                                   block),
       "body limit exceeded"},
      {"chunk-extension flood",
       testserver::endlessRawReply(chunkedHead, chunkOf(";" + std::string(60'000, 'e'), "x")),
       "time limit exceeded"},
      {"trailer flood", testserver::endlessRawReply(chunkedHead + "0\r\n", trailers),
       "buffer overflow"},
      {"chunked body forever", testserver::endlessRawReply(chunkedHead, chunkOf("", block)),
       "body limit exceeded"},
      {"body forever", testserver::endlessReply(block, {{"Connection", "close"}}),
       "body limit exceeded"},
  };
  Server secure(tlsOptions(authority, "127.0.0.1"));
  // Each case runs over plain TCP and over TLS. The loop holds pointers to const, so scripting
  // needs const_cast.
  for (const Server* peer : {&server, &secure}) {
    const std::string scheme = peer == &server ? "http" : "https";
    for (const auto& c : cases) {
      const std::string name = scheme + ", " + c.name;
      const_cast<Server*>(peer)->script("/flood", {c.reply});
      // A fresh client per case keeps one case's state from reaching the next.
      Client shortClient(ClientOptions{.bypassProxies = true, .timeLimit = kLimit});
      const auto start = std::chrono::steady_clock::now();
      auto response =
          shortClient.get(scheme + "://127.0.0.1:" + std::to_string(peer->port()) + "/flood",
                          [](std::string_view) { return base::Status(); });
      const auto took = std::chrono::steady_clock::now() - start;
      ASSERT_FALSE(response.ok()) << name;
      EXPECT_THAT(response.message(), HasSubstr(c.error)) << name;
      // The exchange must end with its own message before kBound, whatever else the peer still has
      // queued.
      EXPECT_LT(took, kBound) << name;
    }
  }
}

// A step that starts after the deadline fails, though its data is waiting:
// the sink holds the first piece past the limit while the peer fills the
// socket with the rest of the body.
TEST_F(TlsTest, StepAfterTheDeadlineFailsThoughItsDataIsWaiting) {
  // 2 << 20 is 2 MiB, well under the default 8 MiB body limit, so only the time limit can end the
  // exchange.
  Server secure(tlsOptions(authority, "127.0.0.1"));
  for (Server* peer : {&server, &secure}) {
    const std::string scheme = peer == &server ? "http" : "https";
    peer->script("/waiting", {normalReply(200, std::string(2 << 20, 'x'))});
    Client shortClient(ClientOptions{.bypassProxies = true, .timeLimit = kShortLimit});
    bool held = false;
    auto response =
        shortClient.get(scheme + "://127.0.0.1:" + std::to_string(peer->port()) + "/waiting",
                        [&held](std::string_view) {
                          // std::exchange sets `held` and returns its old value, so only the first
                          // piece sleeps: 600 ms, twice the limit. By then the rest of the body is
                          // waiting in the socket, yet the next read starts past the deadline and
                          // must fail.
                          if (!std::exchange(held, true))
                            std::this_thread::sleep_for(2 * kShortLimit);
                          return base::Status();
                        });
    ASSERT_FALSE(response.ok()) << scheme;
    // The message says the failing step was reading the body, showing the deadline is checked
    // before a step starts even when its data is already there.
    EXPECT_EQ(response.message(), "reading the body: time limit exceeded") << scheme;
  }
}

}  // namespace
}  // namespace httpclient
