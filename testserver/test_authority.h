// A certificate authority made at test time, for servers that speak HTTPS
// to clients that verify them.
#pragma once

#include <memory>
#include <string>

namespace testserver {

// A certificate and its private key, both PEM.
struct TlsIdentity {
  std::string certificatePem;
  std::string privateKeyPem;
};

class TestAuthority {
 public:
  TestAuthority();  // a fresh key and self-signed CA certificate
  ~TestAuthority();
  const std::string& certificatePem() const;
  // The name its certificate has in a hashed certificate directory, as
  // OpenSSL looks it up ("1a2b3c4d.0").
  std::string hashedName() const;
  // When an issued certificate is valid.
  enum class Validity {
    kNow,          // from a minute ago for a day
    kExpired,      // for a day that ended a day ago
    kNotYetValid,  // for a day from tomorrow
  };
  // Issues a server certificate for `host` (a DNS name or an IP address).
  TlsIdentity issue(const std::string& host, Validity validity = Validity::kNow) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testserver
