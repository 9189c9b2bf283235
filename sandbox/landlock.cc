#include "sandbox/landlock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

namespace sandbox::detail {
namespace {

// The kernel's interface, written out: the C library headers of the oldest
// machine built for lack the rights of the newer versions.
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif
constexpr unsigned kAskVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

struct RulesetAttributes {
  std::uint64_t handledFileSystemAccess;
  std::uint64_t handledNetworkAccess;
  std::uint64_t scoped;
};

struct [[gnu::packed]] PathBeneathAttributes {
  std::uint64_t allowedAccess;
  std::int32_t parentDescriptor;
};

constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDirectory = 1ULL << 3;
// Version 1: execute, write, read, list, remove and make every kind of file.
constexpr std::uint64_t kVersion1Rights = (1ULL << 13) - 1;
constexpr std::uint64_t kRefer = 1ULL << 13;        // version 2: link or rename across directories
constexpr std::uint64_t kTruncate = 1ULL << 14;     // version 3
constexpr std::uint64_t kIoctlDevice = 1ULL << 15;  // version 5
// Version 6: no connecting to abstract Unix sockets or signalling processes
// outside the sandbox. TCP is deliberately not restricted (version 4): a
// redirect may lead to any port.
constexpr std::uint64_t kScopes = (1ULL << 0) | (1ULL << 1);

// Links followed from a readable directory into the next: enough for a
// distribution's certificates (directory, link farm, files) and bounded.
constexpr int kMostLinkSteps = 3;

std::uint64_t handledRights(int version) {
  std::uint64_t rights = kVersion1Rights;
  if (version >= 2) rights |= kRefer;
  if (version >= 3) rights |= kTruncate;
  if (version >= 5) rights |= kIoctlDevice;
  return rights;
}

// Adds a rule that lets `path` (and for a directory what lies beneath) be
// read with `rights`; a missing path needs none.
bool allow(int ruleset, const std::string& path, std::uint64_t rights) {
  const int descriptor = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (descriptor < 0) return true;
  const PathBeneathAttributes rule{rights, descriptor};
  const bool added = syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) == 0;
  close(descriptor);
  // A directory's rights on a file are invalid: it is read as a file.
  return added || (rights != kReadFile && allow(ruleset, path, kReadFile));
}

std::string_view parentOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void collectLinkTargetDirectories(const std::string& directory, int steps,
                                  std::vector<std::string>& found) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
  if (!listing) return;
  std::vector<std::string> fresh;
  char target[4096];
  while (const dirent* entry = readdir(listing.get())) {
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    const ssize_t size = readlinkat(dirfd(listing.get()), entry->d_name, target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) == sizeof target) continue;
    const std::string_view link(target, static_cast<std::size_t>(size));
    // A link to a sibling leads to an entry of this same directory.
    if (link.find('/') == std::string_view::npos) continue;
    const std::string parent(
        parentOf(link.starts_with('/') ? std::string(link) : directory + "/" + std::string(link)));
    if (parent == directory || std::find(found.begin(), found.end(), parent) != found.end())
      continue;
    found.push_back(parent);
    fresh.push_back(parent);
  }
  if (steps <= 1) return;
  for (const std::string& next : fresh) collectLinkTargetDirectories(next, steps - 1, found);
}

// The directories that the links among the entries of `directory` lead
// into, other than `directory` itself, and those their links lead into.
std::vector<std::string> linkTargetDirectories(const std::string& directory) {
  std::vector<std::string> found;
  collectLinkTargetDirectories(directory, kMostLinkSteps, found);
  return found;
}

}  // namespace

int restrictFileSystem(const ReadOnly& readable) {
  const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, kAskVersion);
  if (version < 1) return 0;
  const RulesetAttributes attributes{handledRights(static_cast<int>(version)), 0,
                                     version >= 6 ? kScopes : std::uint64_t{0}};
  const int ruleset =
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) return 0;
  bool complete = true;
  for (const std::string& file : readable.files) complete &= allow(ruleset, file, kReadFile);
  for (const std::string& directory : readable.directories) {
    complete &= allow(ruleset, directory, kReadFile | kReadDirectory);
  }
  for (const std::string& directory : readable.linkedDirectories) {
    complete &= allow(ruleset, directory, kReadFile | kReadDirectory);
    for (const std::string& target : linkTargetDirectories(directory)) {
      complete &= allow(ruleset, target, kReadFile | kReadDirectory);
    }
  }
  // Half the rules would refuse what a check needs: then none.
  const bool restricted = complete && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return restricted ? static_cast<int>(version) : 0;
}

}  // namespace sandbox::detail
