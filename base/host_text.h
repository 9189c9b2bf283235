// Which host texts may name a host to look up or connect to, and how each
// one stands in a URL.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// Returns true iff `name` is a DNS name by the rule of hostForUrl.
bool isDnsName(std::string_view name);

// Returns `host` as the host part of a URL. Accepted are exactly:
// - a DNS name: letters, digits, hyphens and dots, in labels of 1 to 63
//   characters, at most 253 characters in all, with an optional final dot,
//   and a last label that is not all digits (no top-level domain is, so
//   "127.1" or "2130706433" are no names); returned unchanged;
// - a dotted-decimal IPv4 address: four decimal parts of 0 to 255 without
//   leading zeros; returned unchanged;
// - an IPv6 address in square brackets, without a zone; returned unchanged;
// - the same IPv6 address without brackets, since no name holds a colon;
//   returned in brackets.
// Any other text fails with "not a host name or address: " and the text,
// and must be neither looked up nor connected to.
Result<std::string> hostForUrl(std::string_view host);

}  // namespace base
