// The URLs the client fetches: the first one and where a redirect leads.
// Internal to the HTTP client; a header of its own so that the response
// fuzzer can follow Location fields without sockets.
#pragma once

#include <string_view>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "base/result.h"

namespace httpclient::detail {

// Returns the absolute http or https URL that `text` holds, or an error,
// also when its host is no host name or address as base::hostForUrl
// accepts (IPv6 zones and IPvFuture included): such a host is neither
// looked up nor connected to.
base::Result<boost::urls::url> parseHttpUrl(std::string_view text);

// Returns the absolute http or https URL, without fragment, that the
// Location field `location` of a response to a request for `from` points
// to, or an error when it points to nothing the client could fetch. The
// reference is resolved as RFC 3986 section 5.2 says, its dot segments
// removed; its percent-encoded octets stay exactly as sent, and the bytes
// no URL may hold (controls, space, non-ASCII, and " < > \ ^ ` { | }, and
// [ ] outside the host) are percent-encoded first, as browsers do.
base::Result<boost::urls::url> redirectTarget(const boost::urls::url_view& from,
                                              std::string_view location);

}  // namespace httpclient::detail
