#include "httpclient/response_head.h"

#include <string>

#include <gtest/gtest.h>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace httpclient::detail {
namespace {

namespace http = boost::beast::http;

// What putHead makes of the bytes received so far: a peer that is plainly
// not answering in HTTP fails at once, not at the exchange's deadline.
TEST(PutHead, RefusesBytesThatCannotStartAResponse) {
  struct Case {
    std::string bytes;
    http::error expected;
  };
  const Case cases[] = {
      {"", http::error::need_more},
      {"HT", http::error::need_more},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", http::error::need_more},
      {"SSH-2.0-OpenSSH_9.2\r\n", http::error::bad_version},
      {"<html>", http::error::bad_version},
      {"http/1.1 200 OK\r\n", http::error::bad_version},
  };
  for (const Case& c : cases) {
    http::response_parser<http::string_body> parser;
    std::size_t used = 0;
    EXPECT_EQ(putHead(parser, c.bytes, used), c.expected) << c.bytes;
    EXPECT_EQ(used, 0U) << c.bytes;
  }
}

// A folded field reads as its unfolded form, whatever its length within
// the head's limit.
TEST(PutHead, ReadsFoldedFieldsAsTheirUnfoldedForm) {
  const std::string line(60, 'v');
  std::string longFold = "X-Long: " + line;
  std::string longValue = line;
  for (int i = 0; i < 1000; ++i) {
    longFold += "\r\n\t" + line;
    longValue += " " + line;
  }
  struct Case {
    std::string fields;
    std::string value;  // of X-Long
  };
  const Case cases[] = {
      {"X-Long: a\r\n b", "a b"}, {"X-Long:  a \r\n\t b \t\r\n   \r\n c", "a b c"},
      {"X-Long:\r\n a", "a"},     {"X-Long:\r\n  ", ""},
      {"X-Long: a\nb: c", "a"},   {"X-Long: a\n b\nX-Other: c\n d", "a b"},
      {longFold, longValue},
  };
  for (const Case& c : cases) {
    const std::string bytes = "HTTP/1.1 200 OK\r\n" + c.fields + "\r\nContent-Length: 0\r\n\r\n";
    http::response_parser<http::string_body> parser;
    std::size_t used = 0;
    EXPECT_EQ(putHead(parser, bytes, used), boost::system::error_code()) << c.fields.substr(0, 40);
    EXPECT_EQ(used, bytes.size()) << c.fields.substr(0, 40);
    EXPECT_EQ(parser.get()["X-Long"], c.value) << c.fields.substr(0, 40);
  }
}

}  // namespace
}  // namespace httpclient::detail
