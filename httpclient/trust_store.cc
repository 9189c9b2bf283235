/*
 * Chooses where trusted certificates come from, and checks the chosen directories before they are
 * used. chooseTrustLocations prefers a non-empty SSL_CERT_FILE or SSL_CERT_DIR. Otherwise it takes
 * the first existing bundle and the default directory, and the existence test is passed in by the
 * caller. systemTrustLocations feeds it the environment and access(). checkTrustDirectories splits
 * a colon-separated list and runs checkHostFile, with kTrustFileLimit, on every entry with a
 * hashed name, stopping at the first failure.
 */
#include "httpclient/trust_store.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "httpclient/host_file.h"

namespace httpclient::detail {
namespace {

// An empty variable counts as unset, so SSL_CERT_FILE="" falls back to the system bundles.
bool isSet(const char* value) {
  return value != nullptr && *value != '\0';
}

// Returns true iff `name` is one OpenSSL may open in a hashed directory:
// eight lower-case hexadecimal digits, ".", an optional "r" (a revocation
// list) and a number.
bool isHashedName(std::string_view name) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto isHexDigit = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); };
  // A name needs at least 10 characters: for example "0123abcd.r1" passes, with eight hex digits,
  // a dot at index 8, "r" and the number "1".
  if (name.size() < 10 || name[8] != '.') return false;
  if (!std::all_of(name.begin(), name.begin() + 8, isHexDigit)) return false;
  std::string_view number = name.substr(9);
  if (number.starts_with('r')) number.remove_prefix(1);
  return !number.empty() && std::all_of(number.begin(), number.end(), isDigit);
}

base::Status checkTrustDirectory(const std::string& directory) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
  // A directory that cannot be opened passes this check.
  if (!listing) return {};
  while (const dirent* entry = readdir(listing.get())) {
    // Only entries OpenSSL may open by hash are checked; any other file in the directory is
    // ignored.
    if (!isHashedName(entry->d_name)) continue;
    base::Status usable = checkHostFile(directory + "/" + entry->d_name, kTrustFileLimit);
    if (!usable.ok()) return usable;
  }
  return {};
}

}  // namespace

TrustLocations chooseTrustLocations(const char* certFile, const char* certDir,
                                    std::span<const std::string_view> bundles,
                                    std::string_view directory, const PathExists& exists) {
  TrustLocations chosen;
  if (isSet(certFile)) {
    chosen.file = certFile;
  } else {
    // The first bundle that exists, in the given order, wins; if none exists the file stays empty.
    for (std::string_view bundle : bundles) {
      if (exists(std::string(bundle))) {
        chosen.file = bundle;
        break;
      }
    }
  }
  if (isSet(certDir)) {
    chosen.directory = certDir;
  } else if (exists(std::string(directory))) {
    chosen.directory = directory;
  }
  return chosen;
}

TrustLocations systemTrustLocations() {
  return chooseTrustLocations(
      std::getenv("SSL_CERT_FILE"), std::getenv("SSL_CERT_DIR"), kSystemBundles, kSystemDirectory,
      [](const std::string& path) { return access(path.c_str(), F_OK) == 0; });
}

std::vector<std::string> splitDirectories(std::string_view directories) {
  std::vector<std::string> each;
  while (!directories.empty()) {
    const std::size_t colon = std::min(directories.find(':'), directories.size());
    // Empty pieces are dropped, so "a::b" or ":a" gives no empty directory.
    if (colon > 0) each.emplace_back(directories.substr(0, colon));
    // The min lets the last piece, which has no colon after it, empty the view instead of stepping
    // past its end.
    directories.remove_prefix(std::min(colon + 1, directories.size()));
  }
  return each;
}

base::Status checkTrustDirectories(std::string_view directories) {
  for (const std::string& directory : splitDirectories(directories)) {
    base::Status usable = checkTrustDirectory(directory);
    if (!usable.ok()) return usable;
  }
  return {};
}

}  // namespace httpclient::detail
