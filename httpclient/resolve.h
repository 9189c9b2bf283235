// Turning a host into addresses to connect to, within the exchange's time.
#pragma once

#include <string>

#include "base/result.h"
#include "httpclient/connection.h"

namespace httpclient::detail {

// Returns the addresses of `host` (a DNS name, or an IPv4 or IPv6 address
// text without brackets) with `port`. An address text is taken as it
// stands, with no lookup. A name is looked up on a thread of its own whose
// answer is abandoned at `deadline`, so a stuck resolver can hold up neither
// the exchange nor the end of the process.
base::Result<Endpoints> resolveHost(const std::string& host, unsigned short port,
                                    Deadline deadline);

}  // namespace httpclient::detail
