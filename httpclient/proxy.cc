#include "httpclient/proxy.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"

namespace httpclient::detail {
namespace {

// The value of the first of two environment variables that is set and not empty.
std::string_view environment(const char* name, const char* fallback) {
  for (const char* n : {name, fallback}) {
    const char* value = std::getenv(n);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// "example.com" and ".example.com" both cover example.com and every host
// below it; "[::1]" is the address ::1.
bool entryCovers(std::string_view entry, std::string_view host) {
  if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') {
    entry = entry.substr(1, entry.size() - 2);
  }
  if (entry.starts_with("*.")) entry.remove_prefix(1);
  if (entry.starts_with(".")) entry.remove_prefix(1);
  if (entry.empty() || host.size() < entry.size()) return false;
  if (host.size() == entry.size()) return base::equalsIgnoringCase(host, entry);
  std::string_view tail = host.substr(host.size() - entry.size() - 1);
  return tail.front() == '.' && base::equalsIgnoringCase(tail.substr(1), entry);
}

}  // namespace

bool bypassesProxy(std::string_view host, std::string_view noProxy) {
  while (!noProxy.empty()) {
    std::size_t comma = std::min(noProxy.find(','), noProxy.size());
    std::string_view entry = base::trimmed(noProxy.substr(0, comma), " \t");
    if (entry == "*" || entryCovers(entry, host)) return true;
    noProxy.remove_prefix(std::min(comma + 1, noProxy.size()));
  }
  return false;
}

std::string proxyFromEnvironment(std::string_view host) {
  std::string_view proxy = environment("http_proxy", "HTTP_PROXY");
  if (proxy.empty() || bypassesProxy(host, environment("no_proxy", "NO_PROXY"))) return {};
  return std::string(proxy);
}

}  // namespace httpclient::detail
