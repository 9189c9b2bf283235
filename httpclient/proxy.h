// The environment's proxy settings.
#pragma once

#include <string>
#include <string_view>

namespace httpclient::detail {

// Returns true iff `noProxy`, a no_proxy value, exempts a request to `host`
// (a name, or an address text without brackets) on `port` from the proxy.
// Its entries are separated by commas, with blanks around them ignored:
// - "*" covers every host;
// - an IPv4 or IPv6 address (brackets allowed) covers that address only;
// - a CIDR block ("10.0.0.0/8", "fd00::/8") covers the addresses in it;
// - a name ("example.com", ".example.com" or "*.example.com") covers that
//   name and every name below it, label by label, in any letter case;
// - an address or name followed by ":" and a port ("host:8080",
//   "[::1]:8080") covers it on that port only.
// Names never cover address texts, nor addresses names.
bool bypassesProxy(std::string_view host, unsigned short port, std::string_view noProxy);

// Returns the proxy to use for a request to `host` (a name or an address
// text without brackets) on `port`, "" for none. For a plain request
// (`tls` false) it is http_proxy or, when that is unset or empty and
// REQUEST_METHOD is unset (no CGI environment), HTTP_PROXY; for a TLS
// request https_proxy or HTTPS_PROXY. no_proxy (or NO_PROXY) exempts hosts
// from either. A loopback host is never sent through a proxy.
std::string proxyFromEnvironment(std::string_view host, unsigned short port, bool tls);

}  // namespace httpclient::detail
