// Takes over a process confined as a check confines itself, and tries what
// an attacker who has just taken over a check would: each is refused, while
// what a check needs still works.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "httpclient/http_client.h"
#include "sandbox/sandbox.h"
#include "testsupport/environment.h"
#include "testsupport/run_process.h"
#include "tevranagios/check_tevra/backstop.h"

namespace {

enum class Part { kNone, kFiles, kSystemCalls, kEither };

struct Attempt {
  std::string what;
  std::function<int()> errorOf;  // the errno of the attempt, 0 when it worked
  Part refusedBy;                // kNone: it must work
};

// Confines this process as the check confines itself.
sandbox::Confinement confineAsACheck() {
  httpclient::FilesRead read = httpclient::filesExchangesRead();
  return sandbox::confine(
      {std::move(read.files), std::move(read.directories), std::move(read.linkedDirectories)});
}

// The sanitizers' run-time makes calls a check does not (sigaltstack in
// its signal handling, ptrace for the leak check): sanitizer builds run
// unconfined.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

int errorOf(int result) {
  return result < 0 ? errno : 0;
}

int openError(const std::string& path, int flags) {
  const int descriptor = open(path.c_str(), flags, 0600);
  if (descriptor >= 0) close(descriptor);
  return errorOf(descriptor);
}

int socketError(int family, int type) {
  const int descriptor = socket(family, type, 0);
  if (descriptor >= 0) close(descriptor);
  return errorOf(descriptor);
}

TEST(Containment, ATakenOverCheckCanReadWriteAndRunNothingElse) {
  if (kSanitized) GTEST_SKIP() << "sanitizer builds run unconfined";
  const testsupport::TempFile secret("the monitoring system's credentials");
  const testsupport::TempDirectory scratch;
  const std::vector<Attempt> attempts = {
      {"read a file outside the trust store", [&] { return openError(secret.path(), O_RDONLY); },
       Part::kFiles},
      {"create a file",
       [&] { return openError(scratch.path() + "/dropped", O_WRONLY | O_CREAT | O_EXCL); },
       Part::kFiles},
      {"open a Unix-domain socket", [] { return socketError(AF_UNIX, SOCK_STREAM); },
       Part::kSystemCalls},
      {"open a netlink socket", [] { return socketError(AF_NETLINK, SOCK_RAW); },
       Part::kSystemCalls},
      {"open a packet socket", [] { return socketError(AF_PACKET, SOCK_RAW); }, Part::kSystemCalls},
      {"execute a program",
       [] {
         char program[] = "/bin/true";
         char* const argv[] = {program, nullptr};
         return errorOf(execve(program, argv, environ));
       },
       Part::kEither},
      {"read the hosts file", [] { return openError("/etc/hosts", O_RDONLY); }, Part::kNone},
      {"open a TCP socket", [] { return socketError(AF_INET6, SOCK_STREAM); }, Part::kNone},
      {"open a UDP socket", [] { return socketError(AF_INET, SOCK_DGRAM); }, Part::kNone},
  };
  // The child confines itself as the check does, then reports what took
  // effect and each attempt's errno, one line each.
  const auto result = testsupport::runInChild([&] {
    const sandbox::Confinement done = confineAsACheck();
    std::printf("%d %d\n", done.landlockVersion, done.systemCallFilter ? 1 : 0);
    for (const Attempt& attempt : attempts) std::printf("%d\n", attempt.errorOf());
    std::fflush(stdout);
    _exit(0);
  });
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  std::istringstream lines(result.standardOutput);
  int landlockVersion = 0;
  int systemCallFilter = 0;
  lines >> landlockVersion >> systemCallFilter;
  if (landlockVersion == 0 && systemCallFilter == 0) GTEST_SKIP() << "the kernel confines nothing";
  for (const Attempt& attempt : attempts) {
    int error = -1;
    ASSERT_TRUE(lines >> error) << attempt.what << ": no answer";
    const bool refused = error == EPERM || error == EACCES;
    switch (attempt.refusedBy) {
      case Part::kNone:
        EXPECT_EQ(error, 0) << attempt.what;
        break;
      case Part::kFiles:
        if (landlockVersion > 0) {
          EXPECT_TRUE(refused) << attempt.what << ": errno " << error;
        }
        break;
      case Part::kSystemCalls:
        if (systemCallFilter) {
          EXPECT_TRUE(refused) << attempt.what << ": errno " << error;
        }
        break;
      case Part::kEither:
        EXPECT_TRUE(refused) << attempt.what << ": errno " << error;
        break;
    }
  }
  if (landlockVersion == 0) GTEST_SKIP() << "no Landlock here: the file attempts went untried";
  if (systemCallFilter == 0) GTEST_SKIP() << "no seccomp here: the socket attempts went untried";
}

// The backstop, armed before the confinement as in a check, still writes its
// line and ends a confined run that hangs.
TEST(Containment, TheBackstopStillEndsAConfinedRun) {
  if (kSanitized) GTEST_SKIP() << "sanitizer builds run unconfined";
  using namespace std::chrono_literals;
  const auto result = testsupport::runInChild(
      [] {
        armBackstop(1s);
        confineAsACheck();
        epoll_event event;
        epoll_wait(epoll_create1(EPOLL_CLOEXEC), &event, 1, -1);
      },
      10s);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.standardOutput, backstopLine(1s));
  EXPECT_EQ(result.exitCode, 3);
}

}  // namespace
