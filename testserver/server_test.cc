/*
 * Runs Server end to end over loopback with the test client: each test scripts replies, drives a
 * connection, and checks the bytes and errors the client sees and what the server logged.
 */
#include "testserver/server.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "testserver/test_client.h"

namespace testserver {
namespace {

using namespace testclient;

TEST(ServerTest, ScriptedRepliesComeInOrderAndTheLastRepeats) {
  Server server;
  server.script("/s", {normalReply(302, "", {{"Location", "/t"}, {"Set-Cookie", "a=1"}}),
                       normalReply(201, "second")});
  Client client;
  ASSERT_TRUE(client.connect(server.port()));
  std::vector<std::pair<unsigned, std::string>> seen;
  // All three requests share one kept-alive connection; the two-reply script yields 302, then 201,
  // and 201 again for the third.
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

TEST(ServerTest, ChunkedReplyBodyGoesOutAsItStands) {
  Server server;
  server.script("/c",
                {normalReply(200, "3\r\nabc\r\n0\r\n\r\n", {{"Transfer-Encoding", "chunked"}})});
  auto response = get(server, "/c");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body(), "abc");
}

TEST(ServerTest, LogsEveryRequestWithFieldsAsSent) {
  Server server;
  Client client;
  ASSERT_TRUE(client.connect(server.port()));
  // Raw bytes are sent so that a field name in mixed case and a repeated field reach the server as
  // written; the log keeps both, while field() matches any letter case and returns the first
  // value.
  ASSERT_TRUE(client.sendBytes(
      "POST /form?x=1 HTTP/1.1\r\nHost: h\r\ncOOkie: a=b\r\nX-Twice: 1\r\nX-Twice: 2\r\n"
      "Content-Length: 4\r\n\r\nbody"));
  ASSERT_TRUE(client.receive());
  ASSERT_TRUE(client.send(getRequest("/second")));
  ASSERT_TRUE(client.receive());

  auto requests = server.requests();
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

TEST(ServerTest, RawAndResetRepliesSendTheirBytesThenEndTheConnection) {
  const std::string raw = "HTTP/1.1 200 OK\r\n\r\nuntil the end";
  // kRaw ends with an orderly close, so the client reads to end of file; kReset closes with a zero
  // linger, so the client gets a reset.
  for (auto [mode, ending] :
       {std::pair{Reply::Mode::kRaw, make_error_code(asio::error::eof)},
        std::pair{Reply::Mode::kReset, make_error_code(asio::error::connection_reset)}}) {
    Server server;
    server.script("/r", {rawReply(raw, mode)});
    Client client;
    ASSERT_TRUE(client.connect(server.port()));
    ASSERT_TRUE(client.send(getRequest("/r")));
    std::string received = client.receiveAll();
    EXPECT_EQ(client.error(), ending) << client.error().message();
    // A reset may discard bytes that arrived but were not read yet.
    if (mode == Reply::Mode::kRaw) {
      EXPECT_EQ(received, raw);
    }
  }
}

TEST(ServerTest, SlowDripSendsTheWholeResponseInPieces) {
  Server server;
  server.script("/drip", {testserver::slowDripReply("ok", 5ms)});
  Client client;
  ASSERT_TRUE(client.connect(server.port()));
  ASSERT_TRUE(client.send(getRequest("/drip")));
  // The 40 bytes a normal 200 with body "ok" serializes to; as they leave 5 ms apart, reading them
  // all should take more than one read.
  const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  EXPECT_GT(client.countReads(whole.size()), 1);
  EXPECT_FALSE(client.error());
}

TEST(ServerTest, EndlessReplyRepeatsItsBodyAfterTheHeadAsItStands) {
  Server server;
  server.script("/endless",
                {testserver::endlessReply("0123456789", {{"Transfer-Encoding", "chunked"}})});
  Client client;
  ASSERT_TRUE(client.connect(server.port()));
  ASSERT_TRUE(client.send(getRequest("/endless")));
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Far more than the socket buffers hold: the server keeps sending.
  constexpr std::size_t kRepeats = 100'000;
  // The buffer holds the head plus exactly 100,000 pieces, so if the pieces follow the head
  // unbroken its last 20 bytes are two whole pieces.
  std::string received(head.size() + kRepeats * 10, '\0');
  ASSERT_TRUE(client.run(
      [&](auto done) { asio::async_read(client.stream(), asio::buffer(received), done); }));
  EXPECT_EQ(received.substr(0, head.size()), head);
  EXPECT_EQ(received.substr(received.size() - 20), "01234567890123456789");

  // The client going away ends the endless reply, not the server.
  client.tcp().close();
  auto response = get(server, "/other");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->result_int(), 404u);
}

TEST(ServerTest, DelayedReplyComesAfterItsDelay) {
  Server server;
  server.script("/slow", {testserver::delayedReply(normalReply(200, "late"), 400ms)});
  Client client;
  ASSERT_TRUE(client.connect(server.port()));
  ASSERT_TRUE(client.send(getRequest("/slow")));
  // 50 ms is well under the 400 ms delay, so the read times out.
  EXPECT_FALSE(client.receive(50ms));
  EXPECT_EQ(client.error(), beast::error::timeout);

  // The script's one reply repeats, so this request is delayed too and still gets "late".
  auto response = get(server, "/slow");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body(), "late");
}

TEST(ServerTest, NeverAnsweringConnectionEndsWhenTheServerStops) {
  auto server = std::make_unique<Server>();
  server->script("/silent", {testserver::silentReply()});
  Client client;
  ASSERT_TRUE(client.connect(server->port()));
  ASSERT_TRUE(client.send(getRequest("/silent")));
  EXPECT_FALSE(client.receive(100ms));
  EXPECT_EQ(client.error(), beast::error::timeout);
  ASSERT_EQ(server->requests().size(), 1u);

  // Stopping the server stops its io_context; the coroutine waiting in holdSilently is abandoned
  // and its socket closed when the context goes, so the client reads no bytes and an error other
  // than a timeout.
  server.reset();  // must not wait for the silent connection
  // The server closed the connection rather than leaving it to hang.
  EXPECT_EQ(client.receiveAll(), "");
  EXPECT_NE(client.error(), beast::error::timeout);
  EXPECT_TRUE(client.error());
}

TEST(ServerTest, RefusesAddressesBeyondLoopback) {
  Options beyond;
  beyond.address = "0.0.0.0";
  EXPECT_THROW(Server{beyond}, std::invalid_argument);
}

}  // namespace
}  // namespace testserver
