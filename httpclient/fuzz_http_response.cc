// Feeds arbitrary bytes to the client's response handling as a device's
// answer, without sockets: the lenient head reading and the response parser
// with the body sink, read in pieces as from a connection, then, as the
// client does with a head, its cookies into the store and its Location
// resolved for the next request.
//
// Input: the first byte sets the size of the pieces (1 to 256 bytes); the
// rest is the response.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/parse.hpp>

#include "httpclient/connection.h"
#include "httpclient/cookie_jar.h"
#include "httpclient/redirect.h"
#include "httpclient/response_head.h"

namespace {

namespace urls = boost::urls;
using namespace httpclient::detail;

const urls::url& requestUrl() {
  static const urls::url url(
      urls::parse_uri("http://127.0.0.1:8080/tpl/document.cgi?tpl/j/current.tpl&format=xml")
          .value());
  return url;
}

// Returns true iff `text` can stand in a request line or a Host field as it is.
bool fitsInRequestHead(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// The next request is made of the URL's parts: they must be fit for it.
void followLocation(const http::response_header<>& head) {
  const auto location = head.find(http::field::location);
  if (location == head.end()) return;
  const auto next = redirectTarget(requestUrl(), location->value());
  if (!next.ok()) return;
  const urls::url& url = next.value();
  const bool web = url.scheme_id() == urls::scheme::http || url.scheme_id() == urls::scheme::https;
  if (!web || url.has_fragment() || !fitsInRequestHead(url.encoded_target()) ||
      !fitsInRequestHead(url.encoded_host_and_port())) {
    std::abort();
  }
}

void takeHead(const http::response_header<>& head) {
  std::vector<std::string> setCookies;
  auto [first, last] = head.equal_range(http::field::set_cookie);
  for (auto field = first; field != last; ++field) setCookies.emplace_back(field->value());
  httpclient::CookieJar jar;
  jar.store(requestUrl().buffer(), setCookies);
  followLocation(head);
}

// Moves the next piece of `response`, up to `pieceSize` bytes, to `buffered`.
void takePiece(std::string& buffered, std::string_view& response, std::size_t pieceSize) {
  buffered.append(response.substr(0, pieceSize));
  response.remove_prefix(std::min(pieceSize, response.size()));
}

// Reads `response` into `parser` `pieceSize` bytes at a time, as the
// client's connection does from a socket: the head through putHead, then
// the body as Beast's read does; returns the parser's last error.
error_code readInPieces(ResponseParser& parser, std::string_view response, std::size_t pieceSize) {
  std::string buffered;
  for (;;) {
    std::size_t used = 0;
    const error_code ec = putHead(parser, buffered, used);
    buffered.erase(0, used);
    if (ec != http::error::need_more) {
      if (ec) return ec;
      break;
    }
    if (response.empty()) {
      return buffered.empty() ? http::error::end_of_stream : http::error::partial_message;
    }
    takePiece(buffered, response, pieceSize);
  }
  takeHead(parser.get().base());
  parser.eager(true);  // as the client's body read does
  while (!parser.is_done()) {
    error_code ec = http::error::need_more;
    if (!buffered.empty()) buffered.erase(0, parser.put(asio::buffer(buffered), ec));
    if (ec && ec != http::error::need_more) return ec;
    if (ec) {
      if (response.empty()) {
        // The end of the stream, told to the parser as Beast's read tells it.
        parser.put_eof(ec);
        return ec;
      }
      takePiece(buffered, response, pieceSize);
    }
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pieceSize = std::size_t{data[0]} + 1;
  const std::string_view response(reinterpret_cast<const char*>(data + 1), size - 1);

  std::uint64_t delivered = 0;
  const httpclient::BodySink sink = [&delivered](std::string_view piece) {
    delivered += piece.size();
    return base::Status();
  };
  // The strict form of a head is a head of its own, and strict already.
  if (const auto length = headLength(response)) {
    const std::string strict = strictHead(response.substr(0, *length));
    if (headLength(strict) != strict.size() || strictHead(strict) != strict) std::abort();
  }
  ResponseParser parser;
  parser.get().body().sink = &sink;
  const error_code ec = readInPieces(parser, response, pieceSize);
  // A body with a declared length arrives whole, no more and no less;
  // informational, 204 and 304 answers have none, whatever they declare.
  const unsigned status = parser.is_header_done() ? parser.get().result_int() : 0;
  const bool bodiless = status / 100 == 1 || status == 204 || status == 304;
  if (!ec && parser.is_done() && !parser.chunked() && !bodiless) {
    const auto declared = parser.content_length();
    if (declared && delivered != *declared) std::abort();
  }
  if (delivered > response.size()) std::abort();
  return 0;
}
