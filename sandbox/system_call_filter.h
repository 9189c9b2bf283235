// The system-call half of the confinement, by a seccomp filter.
#pragma once

namespace sandbox::detail {

// Installs the filter: the system calls a check makes are allowed, socket
// only for IPv4 and IPv6, every other call fails with EPERM. Requires
// no_new_privs. Returns false when the kernel refuses it.
bool filterSystemCalls();

}  // namespace sandbox::detail
