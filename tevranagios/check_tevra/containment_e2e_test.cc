// The shipped binary confines itself before it talks to the device: by the
// time the device reads the request, the check runs under no_new_privs and
// a seccomp filter. (What the confinement refuses is tried in
// containment_test.cc.)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "testserver/test_authority.h"
#include "testsupport/environment.h"
#include "testsupport/run_process.h"
#include "tevranagios/check_tevra/https_front.h"
#include "tevrasim/device.h"

namespace {

// The lines of /proc/PID/status that tell the confinement.
std::string confinementOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  std::string found;
  while (std::getline(status, line)) {
    if (line.starts_with("NoNewPrivs:") || line.starts_with("Seccomp:")) found += line + "\n";
  }
  return found;
}

TEST(CheckTevraContainment, TheCheckIsConfinedBeforeTheDeviceHearsFromIt) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "sanitizer builds run unconfined";
#endif
  std::atomic<pid_t> check{0};
  std::mutex seenLock;
  std::string seen;
  const std::string document = tevrasim::sampleDocument("21.456");
  testserver::Server device({}, [&](const testserver::RecordedRequest&) {
    const std::lock_guard<std::mutex> hold(seenLock);
    seen = confinementOf(check.load());
    return testserver::normalReply(200, document);
  });
  const std::string port = std::to_string(device.port());
  const char* argv[] = {CHECK_TEVRA_BINARY, "-H", "127.0.0.1", "-P", port.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The PID is known before the check can connect: the device's answer waits for it.
  pid_t pid = 0;
  {
    const std::lock_guard<std::mutex> hold(seenLock);
    ASSERT_EQ(posix_spawn(&pid, CHECK_TEVRA_BINARY, &actions, nullptr,
                          const_cast<char* const*>(argv), environ),
              0);
    check = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::lock_guard<std::mutex> hold(seenLock);
  EXPECT_EQ(seen, "NoNewPrivs:\t1\nSeccomp:\t2\n");
}

// A redirect to HTTPS verified, lazily, against a hashed certificate
// directory whose entries link into another directory, as distributions
// lay theirs out: the confined check still reads what the links lead to.
TEST(CheckTevraContainment, HttpsVerifiesThroughLinksOfTheHashedDirectory) {
  testserver::TestAuthority authority;
  const testsupport::TempDirectory store;
  const std::string certificates = store.path() + "/certificates";
  const std::string hashed = store.path() + "/hashed";
  std::filesystem::create_directory(certificates);
  std::filesystem::create_directory(hashed);
  std::ofstream(certificates + "/authority.crt") << authority.certificatePem();
  std::filesystem::create_symlink("../certificates/authority.crt", hashed + "/authority.pem");
  std::filesystem::create_symlink("authority.pem", hashed + "/" + authority.hashedName());
  // The bundle holds another certificate: the device's issuer is found in
  // the directory only.
  const testsupport::TempFile bundle(authority.issue("elsewhere.example").certificatePem);

  const HttpsBehindA308 device(authority.issue("127.0.0.1"));
  const auto result = testsupport::runProcess(
      {CHECK_TEVRA_BINARY, "-H", "127.0.0.1", "-P", std::to_string(device.front.port())},
      std::vector<std::string>{"SSL_CERT_FILE=" + bundle.path(), "SSL_CERT_DIR=" + hashed});
  EXPECT_EQ(result.standardOutput, "OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n");
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
