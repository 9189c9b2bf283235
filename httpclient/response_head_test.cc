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

}  // namespace
}  // namespace httpclient::detail
