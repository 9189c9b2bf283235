// Files of the monitoring host that the client reads or lets its libraries
// read: the trust store, /etc/hosts and /etc/resolv.conf. A FIFO, a device
// or a huge file in their place must neither block the check nor feed it
// without end. Internal to the HTTP client.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace httpclient::detail {

// Returns the contents of `path`, opened without blocking, when it is a
// regular file of at most `limit` bytes. Fails with "not a regular file",
// "larger than <limit> bytes" or the system's reason.
base::Result<std::string> readHostFile(const std::string& path, std::size_t limit);

// Succeeds when `path` is a regular file of at most `limit` bytes, or does
// not exist (what a library does without it is its own business); fails
// with "<path>: not a regular file" or "<path>: larger than <limit> bytes".
// Opens nothing: for files that a library opens by their path right after.
base::Status checkHostFile(const std::string& path, std::size_t limit);

}  // namespace httpclient::detail
