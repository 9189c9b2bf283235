/*
 * Writes a whole text to a descriptor, resuming after partial or interrupted writes.
 */
#include "base/write_all.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace base {

void writeAll(int fd, std::string_view text) {
  signal(SIGPIPE, SIG_IGN);
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // A zero-byte write or any other error ends the loop silently.
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace base
