// Reading a response head as the common HTTP clients do, which is more
// leniently than Beast's parser alone: small embedded web servers end lines
// with a bare LF, leave out the reason phrase, or send a Content-Length next
// to the chunked coding. Internal to the HTTP client.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/system/error_code.hpp>

namespace httpclient::detail {

// The most bytes a response head may take, its closing empty line included.
// Reverse proxies and load balancers in front of a device add fields of
// their own: heads of 9 KB are common, so 8 KiB would refuse real sites.
inline constexpr std::size_t kHeadLimit = 64 * 1024;

// Returns the length of the head at the start of `bytes`: everything up to
// and including the first empty line, where every line ends in CR LF or in a
// bare LF. Returns nullopt when `bytes` hold no empty line yet.
std::optional<std::size_t> headLength(std::string_view bytes);

// Returns the head `head` (as headLength delimits it) in the form Beast's
// parser takes: every line ended by CR LF, a space after a status code that
// has no reason phrase, every folded field in its unfolded form (its lines
// trimmed and joined by one space, as the parser would unfold it), and,
// when the chunked coding frames the body, no Content-Length field (the
// coding decides, the length does not count).
// Everything else stays as sent, for the parser to judge.
std::string strictHead(std::string_view head);

// Parses the response head at the start of `bytes` into `parser`, which has
// parsed nothing yet, and sets `used` to the bytes it took. Returns
// http::error::bad_version as soon as `bytes` cannot start an HTTP/1.x
// response, http::error::need_more while they hold no whole head,
// http::error::header_limit once kHeadLimit bytes hold none, and the
// parser's error for a head it refuses.
boost::system::error_code putHead(boost::beast::http::basic_parser<false>& parser,
                                  std::string_view bytes, std::size_t& used);

}  // namespace httpclient::detail
