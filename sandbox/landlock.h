// The file-system half of the confinement, by Landlock.
#pragma once

#include "sandbox/read_only.h"

namespace sandbox::detail {

// Restricts this process to reading `readable`, with the newest Landlock
// version the kernel offers (each adds rights that can then be withheld).
// Requires no_new_privs. Returns the version used, or 0 when the kernel
// offers none or refuses.
int restrictFileSystem(const ReadOnly& readable);

}  // namespace sandbox::detail
