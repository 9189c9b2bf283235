/*
 * Table-driven tests of decodeForm, serializeResponse and originForm; each failed expectation
 * prints its input.
 */
#include "testserver/wire.h"

#include <gtest/gtest.h>

namespace testserver {
namespace {

TEST(WireTest, DecodesFormFields) {
  struct Case {
    std::string body;
    Fields fields;
  };
  // Covers the edge cases: an empty body, '+', escapes in both cases, malformed or truncated
  // escapes, a name with no '=', empty pairs and a second '='.
  const Case cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"p=%26%3D%2b%7e", {{"p", "&=+~"}}},
      {"p=%zz%4", {{"p", "%zz%4"}}},
      {"p=%", {{"p", "%"}}},
      {"flag&&x=", {{"flag", ""}, {"x", ""}}},
      {"x=a=b", {{"x", "a=b"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeForm(c.body), c.fields) << c.body;
}

TEST(WireTest, SerializesResponsesWithContentLengthUnlessFieldsSayOtherwise) {
  Reply reply;
  reply.status = 302;
  reply.fields = {{"Location", "/"}, {"set-cookie", "a=1"}};
  reply.body = "moved";
  EXPECT_EQ(
      serializeResponse(reply),
      "HTTP/1.1 302 Found\r\nLocation: /\r\nset-cookie: a=1\r\nContent-Length: 5\r\n\r\nmoved");

  // 299 has no reason phrase, and a transfer-encoding field, in any case, stops Content-Length
  // from being added.
  reply.status = 299;
  reply.fields = {{"transfer-encoding", "chunked"}};
  reply.body = "0\r\n\r\n";
  EXPECT_EQ(serializeResponse(reply),
            "HTTP/1.1 299 \r\ntransfer-encoding: chunked\r\n\r\n0\r\n\r\n");

  // A given Content-Length is kept even though it does not match the 5-byte body.
  reply.fields = {{"Content-Length", "99"}};
  reply.body = "short";
  EXPECT_EQ(serializeResponse(reply), "HTTP/1.1 299 \r\nContent-Length: 99\r\n\r\nshort");
}

TEST(WireTest, OriginFormOfTargets) {
  struct Case {
    std::string_view target;
    std::string_view origin;
  };
  // Includes a bracketed IPv6 host, a host with no path, and the asterisk form, which passes
  // through unchanged.
  const Case cases[] = {
      {"/a?b", "/a?b"},
      {"http://host:81/a?b", "/a?b"},
      {"http://[::1]:81/", "/"},
      {"http://host", "/"},
      {"*", "*"},
  };
  for (const Case& c : cases) EXPECT_EQ(originForm(c.target), c.origin) << c.target;
}

}  // namespace
}  // namespace testserver
