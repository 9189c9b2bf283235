#include "tevranagios/check_tevra/backstop.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "checkplugin/report.h"

namespace {

// Filled before the alarm is armed; the handler only reads it.
char preparedLine[128];
std::size_t preparedSize = 0;

// Only async-signal-safe calls: write and _exit.
void fire(int) {
  const char* rest = preparedLine;
  std::size_t left = preparedSize;
  while (left > 0) {
    const ssize_t written = write(STDOUT_FILENO, rest, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest += written;
    left -= static_cast<std::size_t>(written);
  }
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
  struct sigaction action {};
  action.sa_handler = fire;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  // The monitoring core may have started the plugin with SIGALRM blocked.
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
  alarm(static_cast<unsigned>(after.count()));
}

void disarmBackstop() {
  alarm(0);
}
