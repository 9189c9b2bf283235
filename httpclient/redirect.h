// Where a redirect leads. Internal to the HTTP client; a header of its own so
// that the response fuzzer can follow Location fields without sockets.
#pragma once

#include <string_view>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "base/result.h"

namespace httpclient::detail {

// Returns the absolute http or https URL, without fragment, that the
// Location field `location` of a response to a request for `from` points
// to, or an error when it points to nothing the client could fetch.
base::Result<boost::urls::url> redirectTarget(const boost::urls::url_view& from,
                                              std::string_view location);

}  // namespace httpclient::detail
