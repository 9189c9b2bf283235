#include "httpclient/trust_store.h"

#include <unistd.h>

#include <cstdlib>

namespace httpclient::detail {
namespace {

bool isSet(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

TrustLocations chooseTrustLocations(const char* certFile, const char* certDir,
                                    std::span<const std::string_view> bundles,
                                    std::string_view directory, const PathExists& exists) {
  TrustLocations chosen;
  if (isSet(certFile)) {
    chosen.file = certFile;
  } else {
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

}  // namespace httpclient::detail
