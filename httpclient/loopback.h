// Which hosts are this machine's own loopback: reached directly, never
// looked up and never sent through a proxy.
#pragma once

#include <string_view>

namespace httpclient::detail {

// Returns true iff `name` is "localhost" or a name under ".localhost" (any
// letter case, one final dot allowed), which always mean this machine
// (RFC 6761), whatever a hosts file says.
bool isLocalhostName(std::string_view name);

// Returns true iff `host` (a name, or an address text without brackets)
// names this machine's loopback: a localhost name, an address in
// 127.0.0.0/8, ::1, or an IPv4-mapped loopback address (::ffff:127.0.0.0/104).
bool isLoopback(std::string_view host);

}  // namespace httpclient::detail
