#include "testsupport/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// A pipe whose ends close themselves; both ends are close-on-exec, so the
// child keeps only the end it is given by dup2.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void closeRead() { closeEnd(0); }
  void closeWrite() { closeEnd(1); }

 private:
  void closeEnd(int which) {
    if (fds_[which] >= 0) ::close(fds_[which]);
    fds_[which] = -1;
  }
  std::array<int, 2> fds_{-1, -1};
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// The child gets SIGPIPE at its default even where this process ignores it.
pid_t spawn(const std::string& program, std::vector<std::string> argv,
            std::optional<std::vector<std::string>> environment, Pipe& out, Pipe& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.writeEnd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.writeEnd(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // Nothing else: descriptors the test runner left open would take room
  // under a descriptor limit set for the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env = environment ? pointers(*environment) : std::vector<char*>();
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(),
                                  environment ? env.data() : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
  return pid;
}

// In a forked child: the standard streams of runProcess, and no other end
// of the pipes.
void redirectStreams(Pipe& out, Pipe& err) {
  const int input = ::open("/dev/null", O_RDONLY);
  ::dup2(input, STDIN_FILENO);
  ::close(input);
  ::dup2(out.writeEnd(), STDOUT_FILENO);
  ::dup2(err.writeEnd(), STDERR_FILENO);
  out.closeRead();
  out.closeWrite();
  err.closeRead();
  err.closeWrite();
  ::signal(SIGPIPE, SIG_DFL);
}

// As spawn, but the program starts with SIGALRM blocked and pending, which
// posix_spawn cannot arrange: the child blocks and raises it, then execs,
// which keeps both. Only async-signal-safe calls after the fork.
pid_t spawnWithAlarmPending(const std::string& program, std::vector<std::string> argv,
                            std::optional<std::vector<std::string>> environment, Pipe& out,
                            Pipe& err) {
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env = environment ? pointers(*environment) : std::vector<char*>();
  char** const envp = environment ? env.data() : environ;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    redirectStreams(out, err);
    ::closefrom(STDERR_FILENO + 1);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::sigprocmask(SIG_BLOCK, &alarmOnly, nullptr);
    ::raise(SIGALRM);
    ::execve(program.c_str(), args.data(), envp);
    ::_exit(127);
  }
  return pid;
}

// Reads whatever is ready on `fd` into `text`; returns false at end of file.
bool drain(int fd, std::string& text) {
  std::array<char, 65536> buffer;
  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) return false;
  text.append(buffer.data(), static_cast<std::size_t>(got));
  return true;
}

// Collects both streams until both are closed; returns false when the
// deadline passes first.
bool collect(Pipe& out, Pipe& err, ProcessResult& result, Clock::time_point deadline) {
  std::array<pollfd, 2> fds{{{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}}};
  std::array<std::string*, 2> texts{&result.standardOutput, &result.standardError};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
      throw std::runtime_error("poll failed");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0 && !drain(fds[i].fd, *texts[i])) fds[i].fd = -1;
    }
  }
  return true;
}

void reap(pid_t pid, ProcessResult& result) {
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.minorFaults = usage.ru_minflt;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// Collects what the child `pid` writes into `out` and `err` until both
// close or `timeLimit` passes, then kills it if need be and reaps it.
ProcessResult finish(pid_t pid, Pipe& out, Pipe& err, std::chrono::milliseconds timeLimit) {
  out.closeWrite();
  err.closeWrite();
  ProcessResult result;
  result.timedOut = !collect(out, err, result, Clock::now() + timeLimit);
  // Not reaped yet, so the PID still names our child.
  if (result.timedOut) ::kill(pid, SIGKILL);
  reap(pid, result);
  return result;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::optional<std::vector<std::string>>& environment,
                         std::chrono::milliseconds timeLimit, const Launch& launch) {
  const std::string& program = launch.program.empty() && !argv.empty() ? argv[0] : launch.program;
  if (program.empty()) throw std::runtime_error("runProcess needs a program");
  Pipe out, err;
  if (launch.outputReaderGone) out.closeRead();
  const pid_t pid = launch.alarmPending
                        ? spawnWithAlarmPending(program, argv, environment, out, err)
                        : spawn(program, argv, environment, out, err);
  if (launch.whileRunning) launch.whileRunning(pid);
  return finish(pid, out, err, timeLimit);
}

ProcessResult runInChild(const std::function<void()>& body, std::chrono::milliseconds timeLimit,
                         bool outputReaderGone) {
  Pipe out, err;
  if (outputReaderGone) out.closeRead();
  // Else the child would write out what this process has buffered, too.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    redirectStreams(out, err);
    body();
    ::_exit(kBodyReturned);
  }
  return finish(pid, out, err, timeLimit);
}

}  // namespace testsupport
