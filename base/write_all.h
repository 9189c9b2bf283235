// Writing a whole text to a file descriptor, for the program's few outputs.
#pragma once

#include <string_view>

namespace base {

// Writes all of `text` to `fd`, retrying after partial writes and
// interruptions. A descriptor that fails otherwise is given up on: the
// callers' outputs have nobody left to report a failure to. A reader that
// went away must not turn the exit status into a signal, so SIGPIPE is
// ignored from the first call on.
void writeAll(int fd, std::string_view text);

}  // namespace base
