// Where the certificates that TLS peers are checked against are found: as
// portable programs find them, so that one binary verifies on every
// distribution, whatever path the linked-in OpenSSL was built with.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace httpclient::detail {

struct TrustLocations {
  std::string file;       // a PEM bundle; empty: none
  std::string directory;  // hashed certificate directories, colon-separated; empty: none
};

// The bundles distributions ship, in the order they are tried: Debian and
// its kin, Fedora and RHEL, openSUSE, the extracted RHEL store, Alpine and
// the BSD-style path.
inline constexpr std::array<std::string_view, 5> kSystemBundles = {
    "/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem"};
inline constexpr std::string_view kSystemDirectory = "/etc/ssl/certs";
// Where the entries of the system directory link to, on the same
// distributions: Debian's and Alpine's certificates and the local ones,
// RHEL's extracted store and openSUSE's.
inline constexpr std::array<std::string_view, 4> kSystemLinkTargets = {
    "/usr/share/ca-certificates", "/usr/local/share/ca-certificates", "/etc/pki/ca-trust",
    "/var/lib/ca-certificates"};

// Returns true iff `path` exists.
using PathExists = std::function<bool(const std::string& path)>;

// Returns the trust locations for the values of SSL_CERT_FILE and
// SSL_CERT_DIR (null when unset; an empty value counts as unset):
// - file: `certFile` when set, else the first of `bundles` that exists,
//   else none;
// - directory: `certDir` when set, else `directory` if it exists, else none.
// Each variable replaces only its own default, as in OpenSSL.
TrustLocations chooseTrustLocations(const char* certFile, const char* certDir,
                                    std::span<const std::string_view> bundles,
                                    std::string_view directory, const PathExists& exists);

// chooseTrustLocations for this process's environment, the system bundles
// and directory, and this machine's files.
TrustLocations systemTrustLocations();

// The directories of a colon-separated list, empty entries left out.
std::vector<std::string> splitDirectories(std::string_view directories);

// The most bytes one trusted-certificate file may hold: a distribution's
// whole bundle takes some 220 KB. Each certificate costs memory (small ones
// some 8 KiB per KB of PEM) and is checked against all those added before
// it, so a bundle's time grows with the square of its count: at this size
// the worst one (some 1,570 tiny certificates) takes about 4 MiB and a
// second, well inside a check's memory and time.
inline constexpr std::size_t kTrustFileLimit = 512 << 10;

// Checks every file that verification may open in the hashed certificate
// `directories` (colon-separated), by its name (a subject hash, "." and a
// number): OpenSSL opens them by path, lazily and blocking, in the middle of
// a handshake. Fails with "<file>: not a regular file" or "<file>: larger
// than ..." for the first that is not a regular file of at most
// kTrustFileLimit bytes. Directories that cannot be listed are passed over,
// as OpenSSL passes over them.
base::Status checkTrustDirectories(std::string_view directories);

}  // namespace httpclient::detail
