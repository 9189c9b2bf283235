#include "tevranagios/check_tevra/backstop.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "base/write_all.h"
#include "checkplugin/report.h"

namespace {

// Filled before the alarm is armed; the handler only reads it.
char preparedLine[128];
std::size_t preparedSize = 0;

// Only async-signal-safe calls: writeAll (write, and signal to ignore
// SIGPIPE, so that a reader that went away cannot change the exit code)
// and _exit.
void fire(int) {
  base::writeAll(STDOUT_FILENO, {preparedLine, preparedSize});
  _exit(static_cast<int>(checkplugin::ServiceState::UNKNOWN));
}

}  // namespace

std::string backstopLine(std::chrono::seconds after) {
  return std::string(checkplugin::stateName(checkplugin::ServiceState::UNKNOWN)) +
         ": check panicked: run time limit of " + std::to_string(after.count()) + " s exceeded\n";
}

void armBackstop(std::chrono::seconds after) {
  const std::string line = backstopLine(after);
  preparedSize = std::min(line.size(), sizeof preparedLine);
  std::copy_n(line.data(), preparedSize, preparedLine);
  // The monitoring core may have started the plugin with SIGALRM blocked,
  // and even pending: it stays blocked until the alarm is set, which
  // replaces any inherited one, and a pending one is discarded by ignoring
  // it before the handler goes in.
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_BLOCK, &alarmOnly, nullptr);
  alarm(static_cast<unsigned>(after.count()));
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_IGN;
  sigaction(SIGALRM, &action, nullptr);
  action.sa_handler = fire;
  sigaction(SIGALRM, &action, nullptr);
  sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
}

void disarmBackstop() {
  alarm(0);
}
