#include "httpclient/redirect.h"

#include <algorithm>
#include <optional>
#include <string>

#include <boost/url/parse.hpp>

#include "base/host_text.h"

namespace httpclient::detail {
namespace {

namespace urls = boost::urls;

// A reference's parts as RFC 3986 appendix B splits them, percent-encoded
// where needed; an absent part differs from an empty one. The fragment is
// left out: it stays with the client.
struct Reference {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
};

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeName(std::string_view text) {
  const auto isSchemeChar = [](char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  return !text.empty() && isAsciiLetter(text.front()) &&
         std::all_of(text.begin(), text.end(), isSchemeChar);
}

// Returns true iff byte `c` may stand in a URL as it is; "[" and "]" only
// where `bracketsAllowed` (around an IPv6 host).
bool mayStand(unsigned char c, bool bracketsAllowed) {
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return false;
    case '[':
    case ']':
      return bracketsAllowed;
    default:
      return true;
  }
}

std::string percentEncoded(std::string_view text, bool bracketsAllowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (unsigned char c : text) {
    if (mayStand(c, bracketsAllowed)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xf];
    }
  }
  return encoded;
}

// A text before the first ":" counts as a scheme only if it is a scheme
// name; otherwise the colon belongs to a relative path, as browsers read it.
Reference split(std::string_view text) {
  Reference reference;
  const std::size_t colon = text.find_first_of(":/?#");
  if (colon != std::string_view::npos && text[colon] == ':' &&
      isSchemeName(text.substr(0, colon))) {
    reference.scheme = text.substr(0, colon);
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const std::size_t end = std::min(text.find_first_of("/?#"), text.size());
    reference.authority = percentEncoded(text.substr(0, end), true);
    text.remove_prefix(end);
  }
  text = text.substr(0, text.find('#'));
  const std::size_t question = text.find('?');
  reference.path = percentEncoded(text.substr(0, question), false);
  if (question != std::string_view::npos) {
    reference.query = percentEncoded(text.substr(question + 1), false);
  }
  return reference;
}

// Drops the last segment of `output` and the "/" before it.
void dropLastSegment(std::string& output) {
  const std::size_t slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4. Only literal "." and ".." segments count.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./") || input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      dropLastSegment(output);
    } else if (input == "/..") {
      input = "/";
      dropLastSegment(output);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t next = std::min(input.find('/', 1), input.size());
      output += input.substr(0, next);
      input.remove_prefix(next);
    }
  }
  return output;
}

// RFC 3986 section 5.2.3.
std::string merged(const urls::url_view& base, std::string_view path) {
  std::string_view basePath = base.encoded_path();
  if (basePath.empty()) return "/" + std::string(path);
  return std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(path);
}

// RFC 3986 section 5.2.2, strict: a reference with a scheme stands alone.
// `reference` names a host whenever it names a scheme.
std::string resolved(const urls::url_view& base, const Reference& reference) {
  std::string text = reference.scheme ? *reference.scheme : std::string(base.scheme());
  text += "://";
  std::optional<std::string> query = reference.query;
  if (reference.authority) {
    text += *reference.authority + removeDotSegments(reference.path);
  } else {
    text += base.encoded_authority();
    if (reference.path.empty()) {
      text += base.encoded_path();
      if (!query && base.has_query()) query = base.encoded_query();
    } else if (reference.path.front() == '/') {
      text += removeDotSegments(reference.path);
    } else {
      text += removeDotSegments(merged(base, reference.path));
    }
  }
  if (query) text += "?" + *query;
  return text;
}

// Returns true iff `url`'s host may be looked up or connected to, by the
// rule of base::hostForUrl: Boost.URL takes a dotted-decimal IPv4 address
// without leading zeros and an IPv6 address as such; any other host must be
// a DNS name once its percent-encoding is undone ("127.1", "010.0.0.5" and
// "exa%FFmple%0A.invalid" are not).
bool hasUsableHost(const urls::url_view& url) {
  switch (url.host_type()) {
    case urls::host_type::ipv4:
    case urls::host_type::ipv6:
      return true;
    case urls::host_type::name:
      return base::isDnsName(url.host_name());
    default:
      return false;
  }
}

}  // namespace

base::Result<urls::url> parseHttpUrl(std::string_view text) {
  auto parsed = urls::parse_uri(text);
  if (!parsed)
    return base::Error{"invalid URL " + std::string(text) + ": " + parsed.error().message()};
  urls::scheme scheme = parsed->scheme_id();
  if (scheme != urls::scheme::http && scheme != urls::scheme::https) {
    return base::Error{"unsupported protocol scheme in " + std::string(text)};
  }
  // Boost.URL 1.81 reads "http://127.0.0.1x:81/" as the address 127.0.0.1
  // with the path "x:81/"; after a host, a path must start with "/".
  if (!parsed->encoded_path().empty() && !parsed->encoded_path().starts_with('/')) {
    return base::Error{"invalid URL " + std::string(text) + ": no \"/\" after the host"};
  }
  if (!hasUsableHost(*parsed)) {
    return base::Error{"invalid URL " + std::string(text) +
                       ": not a host name or address: " + std::string(parsed->encoded_host())};
  }
  return urls::url(*parsed);
}

base::Result<urls::url> redirectTarget(const urls::url_view& from, std::string_view location) {
  const std::string invalid = "invalid redirect location " + std::string(location);
  const Reference reference = split(location);
  // A scheme without a host leads nowhere; Boost.URL 1.81 would also fail
  // an assertion, instead of refusing the text, on some such URLs ("a:]",
  // "http:?": boostorg/url issue 665).
  if (reference.scheme && !reference.authority) return base::Error{invalid};
  auto next = parseHttpUrl(resolved(from, reference));
  if (!next.ok()) return base::Error{invalid + ": " + next.message()};
  return next;
}

}  // namespace httpclient::detail
