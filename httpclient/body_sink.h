// Where a response's body goes: the client's callers and its connections
// both name it, so it stands below both.
#pragma once

#include <functional>
#include <string_view>

#include "base/result.h"

namespace httpclient {

// Takes the final response's body piece by piece as it arrives. An error
// ends the exchange with that error.
using BodySink = std::function<base::Status(std::string_view piece)>;

}  // namespace httpclient
