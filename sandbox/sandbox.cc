#include "sandbox/sandbox.h"

#include <sys/prctl.h>

#include "sandbox/landlock.h"
#include "sandbox/system_call_filter.h"

namespace sandbox {

Confinement confine(const ReadOnly& readable) {
  Confinement done;
  // Both filters may be installed unprivileged only under no_new_privs.
  done.noNewPrivileges = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
  if (!done.noNewPrivileges) return done;
  done.landlockVersion = detail::restrictFileSystem(readable);
  done.systemCallFilter = detail::filterSystemCalls();
  return done;
}

}  // namespace sandbox
