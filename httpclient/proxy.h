// The environment's proxy settings for plain-HTTP requests.
#pragma once

#include <string>
#include <string_view>

namespace httpclient::detail {

// Returns true iff `noProxy` (a no_proxy value: comma-separated host names,
// domain suffixes with or without a leading dot, or "*" for all; letter
// case and blanks around entries do not count) exempts `host` from the
// proxy. A name entry covers the host itself and every host below it.
bool bypassesProxy(std::string_view host, std::string_view noProxy);

// Returns the proxy to use for a plain request to `host` (a name or an
// address text without brackets), as given by http_proxy (or, when that is
// unset or empty, HTTP_PROXY) and no_proxy (or NO_PROXY); "" for none.
std::string proxyFromEnvironment(std::string_view host);

}  // namespace httpclient::detail
