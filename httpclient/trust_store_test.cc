/*
 * Tests the choice of trust locations through a fake existence check built from a set of paths, so
 * no real file on this machine is consulted. It also runs the hashed-directory check against real
 * named pipes in a temporary directory. The cases show three things: each environment value
 * replaces only its own default, bundles are tried in their listed order, and only names shaped
 * like a hash lookup are refused.
 */
#include "httpclient/trust_store.h"

#include <sys/stat.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/environment.h"

namespace httpclient::detail {
namespace {

// A set certDir leaves the file default in force, and a set certFile leaves the directory default
// in force. Set values are returned unchanged even when the callback reports that the path is
// absent.
TEST(TrustStoreTest, EnvironmentFirstThenTheFirstBundleThatExists) {
  struct Case {
    const char* name;
    const char* certFile;
    const char* certDir;
    std::set<std::string> existing;
    TrustLocations expected;
  };
  const std::string debian(kSystemBundles[0]);
  const std::string rhel(kSystemBundles[1]);
  const std::string alpine(kSystemBundles[4]);
  const std::string dir(kSystemDirectory);
  // Worked case "RHEL only": the Debian bundle is absent and the RHEL bundle exists, so file
  // becomes the RHEL path; the directory does not exist, so directory is "".
  const Case cases[] = {
      {"Debian", nullptr, nullptr, {debian, rhel, dir}, {debian, dir}},
      {"RHEL only", nullptr, nullptr, {rhel}, {rhel, ""}},
      {"the last bundle", nullptr, nullptr, {alpine, dir}, {alpine, dir}},
      {"nothing at all", nullptr, nullptr, {}, {"", ""}},
      {"only the directory", nullptr, nullptr, {dir}, {"", dir}},
      {"file variable", "/tmp/ca.pem", nullptr, {debian, dir}, {"/tmp/ca.pem", dir}},
      {"directory variable",
       nullptr,
       "/tmp/certs:/tmp/more",
       {rhel, dir},
       {rhel, "/tmp/certs:/tmp/more"}},
      {"both variables", "/tmp/ca.pem", "/tmp/certs", {debian, dir}, {"/tmp/ca.pem", "/tmp/certs"}},
      {"variables set even where nothing exists",
       "/missing.pem",
       "/missing",
       {},
       {"/missing.pem", "/missing"}},
      {"empty variables count as unset", "", "", {rhel, dir}, {rhel, dir}},
  };
  for (const Case& c : cases) {
    TrustLocations chosen =
        chooseTrustLocations(c.certFile, c.certDir, kSystemBundles, kSystemDirectory,
                             [&](const std::string& path) { return c.existing.contains(path); });
    EXPECT_EQ(chosen.file, c.expected.file) << c.name;
    EXPECT_EQ(chosen.directory, c.expected.directory) << c.name;
  }
}

TEST(TrustStoreTest, SystemBundlesAreTriedInTheirOrder) {
  // The paths are written out in full rather than copied from kSystemBundles, so reordering or
  // editing that constant makes this test fail.
  const std::string bundles[] = {"/etc/ssl/certs/ca-certificates.crt",
                                 "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem",
                                 "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
                                 "/etc/ssl/cert.pem"};
  ASSERT_EQ(std::size(bundles), kSystemBundles.size());
  for (std::size_t i = 0; i < kSystemBundles.size(); ++i) {
    // Iteration i makes bundles i through the end exist. For example, i = 2 leaves three paths,
    // and the first one that exists, "/etc/ssl/ca-bundle.pem", must win over the later two.
    const std::set<std::string> existing(std::begin(bundles) + i, std::end(bundles));
    TrustLocations chosen =
        chooseTrustLocations(nullptr, nullptr, kSystemBundles, kSystemDirectory,
                             [&](const std::string& path) { return existing.contains(path); });
    EXPECT_EQ(chosen.file, bundles[i]);
  }
  EXPECT_EQ(kSystemDirectory, "/etc/ssl/certs");
}

// Only the names OpenSSL looks up in a hashed directory are checked: other
// files there are never opened.
TEST(TrustStoreTest, DirectoryFilesVerificationMayOpenMustBeRegular) {
  struct Case {
    std::string name;
    bool refused;
  };
  // The refused names are eight lowercase hex characters, then ".", then the suffix forms listed.
  // Uppercase hex, seven characters, another extension or a bare "." are not checked at all.
  const Case cases[] = {
      {"a94d09e5.0", true},    {"a94d09e5.12", true}, {"a94d09e5.r0", true}, {"A94D09E5.0", false},
      {"a94d09e5.pem", false}, {"a94d09e5.", false},  {"a94d09e.0", false},  {"README", false},
  };
  for (const Case& c : cases) {
    testsupport::TempDirectory directory;
    const std::string path = directory.path() + "/" + c.name;
    // A named pipe exists in the directory but is not a regular file, so it must be refused
    // exactly when its name is one that verification would look up.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The missing directory and the empty entries around the real one show that unlistable
    // directories and empty list entries are passed over rather than failing the check.
    const std::string list = "/nonexistent::" + directory.path() + ":";
    const base::Status checked = checkTrustDirectories(list);
    EXPECT_EQ(!checked.ok(), c.refused) << c.name;
    if (c.refused) {
      EXPECT_EQ(checked.message(), path + ": not a regular file");
    }
  }
}

}  // namespace
}  // namespace httpclient::detail
