#include "httpclient/proxy.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include <boost/asio/ip/address.hpp>

#include "base/text.h"
#include "httpclient/loopback.h"

namespace httpclient::detail {
namespace {

using boost::asio::ip::address;

// The value of the first of the environment variables `names` that is set
// and not empty.
std::string_view environment(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    const char* value = std::getenv(n);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// The proxy setting for plain requests. A CGI environment sets HTTP_PROXY
// from a request's "Proxy" header field ("httpoxy"): there only the lower-case
// variable counts.
std::string_view httpProxySetting() {
  if (std::getenv("REQUEST_METHOD") != nullptr) return environment({"http_proxy"});
  return environment({"http_proxy", "HTTP_PROXY"});
}

std::optional<address> addressOf(std::string_view text) {
  boost::system::error_code ec;
  address parsed = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return parsed;
}

// Returns the number that `text` holds in decimal digits alone, if it is at most `limit`.
std::optional<unsigned> numberOf(std::string_view text, unsigned limit) {
  unsigned number = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, number);
  if (ec != std::errc() || stop != end || number > limit) return std::nullopt;
  return number;
}

// A DNS name without the final dot of an absolute name.
std::string_view withoutFinalDot(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return name;
}

// Returns true iff `name` is `domain` or a name below it.
bool isWithin(std::string_view name, std::string_view domain) {
  if (domain.empty() || name.size() < domain.size()) return false;
  if (name.size() == domain.size()) return base::equalsIgnoringCase(name, domain);
  const std::string_view tail = name.substr(name.size() - domain.size() - 1);
  return tail.front() == '.' && base::equalsIgnoringCase(tail.substr(1), domain);
}

// Returns true iff the first `bits` bits of `a` and `b` are equal.
template <class Bytes>
bool samePrefix(const Bytes& a, const Bytes& b, unsigned bits) {
  for (std::size_t i = 0; bits > 0; ++i, bits -= std::min(bits, 8u)) {
    const unsigned mask = 0xffu << (8 - std::min(bits, 8u)) & 0xffu;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

// Returns true iff the CIDR block "address/bits" in `block` holds `host`.
bool blockHolds(std::string_view block, const address& host) {
  const std::size_t slash = block.find('/');
  const auto network = addressOf(block.substr(0, slash));
  if (!network || network->is_v4() != host.is_v4()) return false;
  const auto bits = numberOf(block.substr(slash + 1), network->is_v4() ? 32 : 128);
  if (!bits) return false;
  if (host.is_v4()) return samePrefix(network->to_v4().to_bytes(), host.to_v4().to_bytes(), *bits);
  return samePrefix(network->to_v6().to_bytes(), host.to_v6().to_bytes(), *bits);
}

// One no_proxy entry taken apart: what it names, and the port it is limited to.
struct Entry {
  std::string pattern;  // a name, an address or a CIDR block, brackets removed
  std::optional<std::string_view> port;
};

Entry parseEntry(std::string_view text) {
  Entry entry;
  if (text.starts_with('[')) {
    const std::size_t close = std::min(text.find(']'), text.size());
    std::string_view rest = text.substr(std::min(close + 1, text.size()));
    if (rest.starts_with(':')) {
      entry.port = rest.substr(1);
      rest = {};
    }
    entry.pattern = std::string(text.substr(1, close - 1)) + std::string(rest);
    return entry;
  }
  // More than one colon makes an IPv6 address, which takes a port only in brackets.
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
    entry.port = text.substr(colon + 1);
    text = text.substr(0, colon);
  }
  entry.pattern = text;
  return entry;
}

bool patternCovers(std::string_view pattern, std::string_view host) {
  const auto hostAddress = addressOf(host);
  if (pattern.find('/') != std::string_view::npos) {
    return hostAddress && blockHolds(pattern, *hostAddress);
  }
  if (const auto patternAddress = addressOf(pattern)) return hostAddress == patternAddress;
  if (hostAddress) return false;
  if (pattern.starts_with("*.")) pattern.remove_prefix(1);
  if (pattern.starts_with('.')) pattern.remove_prefix(1);
  return isWithin(withoutFinalDot(host), withoutFinalDot(pattern));
}

bool entryCovers(std::string_view text, std::string_view host, unsigned short port) {
  if (text == "*") return true;
  const Entry entry = parseEntry(text);
  if (entry.port && numberOf(*entry.port, 65535) != port) return false;
  return patternCovers(entry.pattern, host);
}

}  // namespace

bool bypassesProxy(std::string_view host, unsigned short port, std::string_view noProxy) {
  while (!noProxy.empty()) {
    const std::size_t comma = std::min(noProxy.find(','), noProxy.size());
    const std::string_view entry = base::trimmed(noProxy.substr(0, comma), " \t");
    if (!entry.empty() && entryCovers(entry, host, port)) return true;
    noProxy.remove_prefix(std::min(comma + 1, noProxy.size()));
  }
  return false;
}

std::string proxyFromEnvironment(std::string_view host, unsigned short port, bool tls) {
  if (isLoopback(host)) return {};
  const std::string_view proxy =
      tls ? environment({"https_proxy", "HTTPS_PROXY"}) : httpProxySetting();
  if (proxy.empty() || bypassesProxy(host, port, environment({"no_proxy", "NO_PROXY"}))) {
    return {};
  }
  return std::string(proxy);
}

}  // namespace httpclient::detail
