// Runs a program, or a function in a child process, to its end and collects
// what it wrote: for end-to-end tests of the built binary and for tests of
// code that ends the process itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  std::string standardOutput;
  std::string standardError;
  // The exit status, or -1 when the process ended by a signal.
  int exitCode = -1;
  // The signal that ended the process, or 0.
  int signal = 0;
  // True iff the time limit ran out and the process was killed.
  bool timedOut = false;
  // The page faults the process took that needed no disk read.
  long minorFaults = 0;
};

// How a program is started, where it differs from the usual.
struct Launch {
  // The program's path; empty: argv[0].
  std::string program = {};
  // True: standard output is a pipe whose reading end is closed before the
  // program starts, so its writes there fail as into a pipe whose reader left.
  bool outputReaderGone = false;
  // True: the program starts with SIGALRM blocked and pending, as when the
  // process that started it had one arrive while it was blocked.
  bool alarmPending = false;
  // Called with the program's PID once it has started, before its output
  // is collected, to act on it while it runs.
  std::function<void(pid_t)> whileRunning = {};
};

// Runs the program (`launch.program`, or argv[0]) with `argv` as its
// argument list, standard input from /dev/null, no descriptor but the three
// standard ones, SIGPIPE at its default, and `environment` ("NAME=value"
// entries) as its whole environment, or this process's environment when
// none is given. A process still running after `timeLimit` is killed (by its
// PID only). Throws std::runtime_error when the program cannot be started.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::optional<std::vector<std::string>>& environment = std::nullopt,
                         std::chrono::milliseconds timeLimit = std::chrono::seconds(5),
                         const Launch& launch = {});

// The exit code of a child whose `body` returned instead of ending the
// process.
inline constexpr int kBodyReturned = 100;

// Runs `body` in a forked child of this process with the streams of
// runProcess: standard input from /dev/null, standard output and error
// collected (or, with `outputReaderGone`, output into a pipe without a
// reader), SIGPIPE at its default. `body` is expected to end the process;
// should it return, the child exits with kBodyReturned. A child still
// running after `timeLimit` is killed. Throws std::runtime_error when no
// child can be made.
ProcessResult runInChild(const std::function<void()>& body,
                         std::chrono::milliseconds timeLimit = std::chrono::seconds(5),
                         bool outputReaderGone = false);

}  // namespace testsupport
