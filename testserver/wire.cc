/*
 * Turns a Reply's status, fields and body into HTTP/1.1 bytes, and decodes form bodies and
 * proxy-style request targets. serializeHead and serializeResponse share statusAndFields, which
 * writes the status line with Beast's reason phrase and the fields in the order and case given.
 * decodeForm splits the body on "&", then on the first "=", and unescapes each part through
 * decodeFormText, escapedByte and hexDigit. No function keeps state.
 */
#include "testserver/wire.h"

#include <algorithm>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

namespace testserver {
namespace {

namespace http = boost::beast::http;

std::string_view reasonPhrase(unsigned status) {
  // Codes Beast does not know map to unknown. 302 gives "Found", while 299 gives an empty phrase,
  // so the line reads "HTTP/1.1 299 " with its space kept.
  http::status known = http::int_to_status(status);
  // An empty reason phrase is allowed and better than Beast's placeholder.
  if (known == http::status::unknown) return {};
  auto reason = http::obsolete_reason(known);
  return std::string_view(reason.data(), reason.size());
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns the byte that the escape "%XX" at `text[at]` stands for, or -1
// when there is no such escape there.
int escapedByte(std::string_view text, std::size_t at) {
  // Two characters must follow the '%'. In "%4", at is 0 and the size is 2, so 2 >= 2 and the '%'
  // stays literal.
  if (text[at] != '%' || at + 2 >= text.size()) return -1;
  int high = hexDigit(text[at + 1]);
  int low = hexDigit(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

std::string decodeFormText(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (int escaped = escapedByte(text, i); escaped >= 0) {
      decoded += static_cast<char>(escaped);
      // Together with the loop's ++i, this skips all three characters of the escape. A "+" becomes
      // a space only when it appears literally, so "%2b" still decodes to '+'.
      i += 2;
    } else {
      decoded += text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

// The status line and the fields, without the empty line after them.
std::string statusAndFields(const Reply& reply) {
  std::string bytes = "HTTP/1.1 " + std::to_string(reply.status) + " ";
  bytes += reasonPhrase(reply.status);
  bytes += "\r\n";
  for (const auto& [name, value] : reply.fields) bytes += name + ": " + value + "\r\n";
  return bytes;
}

}  // namespace

bool hasField(const Fields& fields, std::string_view name) {
  for (const auto& [fieldName, value] : fields) {
    if (boost::beast::iequals(fieldName, name)) return true;
  }
  return false;
}

std::string serializeHead(const Reply& reply) {
  return statusAndFields(reply) + "\r\n";
}

std::string serializeResponse(const Reply& reply) {
  std::string bytes = statusAndFields(reply);
  // The check ignores letter case, so a caller's own framing is never doubled; a "Content-Length:
  // 99" over a 5-byte body goes out unchanged.
  if (!hasField(reply.fields, "Content-Length") && !hasField(reply.fields, "Transfer-Encoding")) {
    bytes += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  return bytes + "\r\n" + reply.body;
}

Fields decodeForm(std::string_view body) {
  Fields fields;
  while (!body.empty()) {
    std::string_view pair = body.substr(0, body.find('&'));
    // The +1 drops the '&'. For the last pair, find returns npos, and min limits the removal to
    // what is left.
    body.remove_prefix(std::min(body.size(), pair.size() + 1));
    // Empty pairs, as between "&&", are skipped.
    if (pair.empty()) continue;
    std::size_t equals = pair.find('=');
    // Only the first '=' splits, so "x=a=b" gives x and "a=b"; with no '=', the whole pair is the
    // name and the value is empty.
    std::string_view value = equals == pair.npos ? "" : pair.substr(equals + 1);
    fields.emplace_back(decodeFormText(pair.substr(0, equals)), decodeFormText(value));
  }
  return fields;
}

std::string_view originForm(std::string_view target) {
  constexpr std::string_view kScheme = "http://";
  if (!target.starts_with(kScheme)) return target;
  std::size_t path = target.find('/', kScheme.size());
  return path == target.npos ? "/" : target.substr(path);
}

}  // namespace testserver
