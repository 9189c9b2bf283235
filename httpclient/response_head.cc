#include "httpclient/response_head.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include "base/text.h"

namespace httpclient::detail {
namespace {

namespace http = boost::beast::http;

// The lines of `head` without their line ends, the closing empty line left out.
std::vector<std::string_view> linesOf(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const std::size_t end = std::min(head.find('\n'), head.size());
    std::string_view line = head.substr(0, end);
    head.remove_prefix(std::min(end + 1, head.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  if (!lines.empty()) lines.pop_back();
  return lines;
}

// Returns true iff `line` is a status line that ends right after its
// three-digit code, such as "HTTP/1.1 200".
bool lacksReasonPhrase(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() - space != 4) return false;
  return std::all_of(line.begin() + space + 1, line.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool isContinuation(std::string_view line) {
  return line.starts_with(' ') || line.starts_with('\t');
}

// Returns true iff `line` is a field named `name` (in any letter case).
bool isField(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         base::equalsIgnoringCase(line.substr(0, name.size()), name);
}

// Returns true iff a Transfer-Encoding field line makes the body chunked,
// as Beast's parser judges it: "chunked" is the last coding and the only one
// of that name.
bool endsInChunked(std::string_view line) {
  const http::token_list codings{base::trimmed(line.substr(line.find(':') + 1), " \t")};
  const auto chunked = std::find_if(codings.begin(), codings.end(), [](auto coding) {
    return base::equalsIgnoringCase(coding, "chunked");
  });
  return chunked != codings.end() && std::next(chunked) == codings.end();
}

// `line`, a field with the continuation lines `folds`, in its unfolded
// form, as the parser reads a folded field: "name:", then the value's lines
// trimmed of spaces and tabs and joined by one space, empty ones left out.
// The parser then never sees a fold, whose value it would copy into a
// buffer of only 4 KiB. A line without a colon, which the parser refuses,
// stays as sent.
std::string unfolded(std::string_view line, std::span<const std::string_view> folds) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || folds.empty()) return std::string(line);
  std::string field(line.substr(0, colon + 1));
  const auto append = [&field](std::string_view part) {
    part = base::trimmed(part, " \t");
    if (!part.empty()) (field += ' ') += part;
  };
  append(line.substr(colon + 1));
  for (std::string_view fold : folds) append(fold);
  return field;
}

// The fields among `lines` (the status line left out), each in its unfolded
// form. A continuation line with no field before it is taken for a field,
// which the parser refuses.
std::vector<std::string> unfoldedFields(const std::vector<std::string_view>& lines) {
  std::vector<std::string> fields;
  std::size_t i = 1;
  while (i < lines.size()) {
    std::size_t end = i + 1;
    while (end < lines.size() && isContinuation(lines[end])) ++end;
    fields.push_back(unfolded(lines[i], std::span(lines).subspan(i + 1, end - i - 1)));
    i = end;
  }
  return fields;
}

// Returns true iff `bytes` could be the start of an HTTP/1.x response:
// a peer that speaks something else is refused at once instead of being
// waited on for an empty line that never comes.
bool mayStartResponse(std::string_view bytes) {
  constexpr std::string_view kVersionStart = "HTTP/";
  const std::size_t seen = std::min(bytes.size(), kVersionStart.size());
  return bytes.substr(0, seen) == kVersionStart.substr(0, seen);
}

}  // namespace

std::optional<std::size_t> headLength(std::string_view bytes) {
  for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;
       end = bytes.find('\n', end + 1)) {
    const std::string_view next = bytes.substr(end + 1);
    if (next.starts_with('\n')) return end + 2;
    if (next.starts_with("\r\n")) return end + 3;
  }
  return std::nullopt;
}

std::string strictHead(std::string_view head) {
  const std::vector<std::string_view> lines = linesOf(head);
  const std::vector<std::string> fields = unfoldedFields(lines);
  const bool chunked = std::any_of(fields.begin(), fields.end(), [](std::string_view field) {
    return isField(field, "Transfer-Encoding") && endsInChunked(field);
  });
  std::string strict;
  strict.reserve(head.size() + lines.size() + 3);
  if (!lines.empty()) {
    strict += lines.front();
    if (lacksReasonPhrase(lines.front())) strict += ' ';
    strict += "\r\n";
  }
  for (const std::string& field : fields) {
    if (chunked && isField(field, "Content-Length")) continue;
    (strict += field) += "\r\n";
  }
  return strict += "\r\n";
}

boost::system::error_code putHead(http::basic_parser<false>& parser, std::string_view bytes,
                                  std::size_t& used) {
  used = 0;
  const std::optional<std::size_t> length = headLength(bytes.substr(0, kHeadLimit));
  if (!length) {
    if (!mayStartResponse(bytes)) return http::error::bad_version;
    return bytes.size() >= kHeadLimit ? http::error::header_limit : http::error::need_more;
  }
  const std::string head = strictHead(bytes.substr(0, *length));
  // The limit was kept on the head as sent; its strict form may be longer.
  parser.header_limit(static_cast<std::uint32_t>(head.size()));
  boost::system::error_code ec;
  parser.put(boost::asio::buffer(head), ec);
  used = *length;
  // A whole head either parses or fails; it must not pass for one cut short.
  if (ec == http::error::need_more) ec = http::error::partial_message;
  return ec;
}

}  // namespace httpclient::detail
