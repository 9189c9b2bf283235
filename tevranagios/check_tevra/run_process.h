// Runs a program to its end and collects what it wrote, for end-to-end
// tests of the built binary.
#pragma once

#include <chrono>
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
};

// Runs argv[0] (a path) with `argv` as its argument list, standard input
// from /dev/null, no descriptor but the three standard ones, and
// `environment` ("NAME=value" entries) as its whole environment, or this
// process's environment when none is given. A process
// still running after `timeLimit` is killed (by its PID only). Throws
// std::runtime_error when the program cannot be started.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::optional<std::vector<std::string>>& environment = std::nullopt,
                         std::chrono::milliseconds timeLimit = std::chrono::seconds(5));

}  // namespace testsupport
