// Confinement of the running process: a check that a hostile answer takes
// over can read nothing but what a check reads, write nothing, run nothing,
// and make no system call a check does not make.
#pragma once

#include "sandbox/read_only.h"

namespace sandbox {

// What took effect; a part the kernel does not offer is left out.
struct Confinement {
  bool noNewPrivileges = false;
  // The Landlock version the file-system rules were made for; 0: none.
  int landlockVersion = 0;
  bool systemCallFilter = false;
};

// Confines this process, irrevocably: no new privileges (no set-user-ID
// program gains any); the file system read-only and only at `readable`
// (paths that do not exist are passed over), with nothing written, made,
// removed or executed anywhere; and only the system calls a check makes,
// sockets of IPv4 and IPv6 only. A refused call fails with EPERM or EACCES;
// none ends the process. Where the kernel offers a part not (Landlock
// before Linux 5.13, seccomp under emulators and in some containers), the
// process runs without it.
Confinement confine(const ReadOnly& readable);

}  // namespace sandbox
