// Certificates made with the OpenSSL API, so tests need no openssl command
// and no files: EC P-256 keys, quick to make.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "testserver/test_authority.h"

namespace testserver {
namespace {

// Deleter that calls the OpenSSL free function given as its template argument, so each pointer
// type below releases its object with the matching call and stores no function pointer.
template <auto free>
struct Freer {
  template <class T>
  void operator()(T* pointer) const {
    free(pointer);
  }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using CertificatePointer = std::unique_ptr<X509, Freer<X509_free>>;
using ExtensionPointer = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION_free>>;
using BioPointer = std::unique_ptr<BIO, Freer<BIO_free>>;

// OpenSSL failing here means a broken test set-up, not bad input.
void require(bool ok, const char* what) {
  // Every OpenSSL step below goes through this, so a failure becomes an exception instead of a
  // certificate that is silently left half-built.
  if (!ok) throw std::runtime_error(std::string("test authority: ") + what);
}

KeyPointer makeKey() {
  // EVP_EC_gen returns null when it cannot make the key, which require turns into an exception.
  KeyPointer key(EVP_EC_gen("P-256"));
  require(key != nullptr, "making a key");
  return key;
}

// Offsets are seconds from the current time, the unit X509_gmtime_adj takes.
constexpr long kDay = 24 * 60 * 60;
// A minute ago: clocks differ a little.
constexpr long kNow = -60;

// Returns when validity starts; it always ends kDay later. kExpired gives -172800 to -86400,
// kNotYetValid gives 86400 to 172800, and kNow gives -60 to 86340. A value outside the enum falls
// through to kNow.
long validityStart(TestAuthority::Validity validity) {
  switch (validity) {
    case TestAuthority::Validity::kExpired:
      return -2 * kDay;
    case TestAuthority::Validity::kNotYetValid:
      return kDay;
    case TestAuthority::Validity::kNow:
      break;
  }
  return kNow;
}

void setRandomSerial(X509* certificate) {
  unsigned char bytes[16];
  require(RAND_bytes(bytes, sizeof bytes) == 1, "making a serial number");
  // BN_bin2bn reads big-endian, so bytes[0] holds the top bits; clearing its high bit keeps the
  // 128-bit value below 2^127 and its DER INTEGER non-negative.
  bytes[0] &= 0x7f;  // serial numbers are positive
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  // Writes the number into the serial field that the certificate already holds.
  require(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)), "serial");
  BN_free(number);
}

// A certificate for `subjectKey` named `commonName`, valid from `start`
// seconds from now for a day, not yet signed and without extensions.
CertificatePointer makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName,
                                   long start) {
  CertificatePointer certificate(X509_new());
  require(certificate != nullptr, "making a certificate");
  X509* raw = certificate.get();
  // Version 3 is what allows the extensions added later.
  require(X509_set_version(raw, X509_VERSION_3) == 1, "version");
  setRandomSerial(raw);
  require(X509_gmtime_adj(X509_getm_notBefore(raw), start) != nullptr, "validity start");
  require(X509_gmtime_adj(X509_getm_notAfter(raw), start + kDay) != nullptr, "validity end");
  auto* name = reinterpret_cast<const unsigned char*>(commonName.c_str());
  // A length of -1 makes OpenSSL measure the NUL-terminated string, and a location of -1 appends
  // the entry at the end of the subject name.
  require(X509_NAME_add_entry_by_txt(X509_get_subject_name(raw), "CN", MBSTRING_UTF8, name, -1, -1,
                                     0) == 1,
          "subject name");
  require(X509_set_pubkey(raw, subjectKey) == 1, "public key");
  return certificate;
}

// The context names both issuer and subject, so "hash" can compute a subject key identifier and
// "keyid:always" can read the issuer's identifier. The nodb variant means values cannot refer to
// configuration sections.
void addExtension(X509* certificate, const X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, const_cast<X509*>(issuer), certificate, nullptr, nullptr, 0);
  ExtensionPointer extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  require(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

// Must come last: the signature covers every field set before it, so any later change would break
// verification.
void signBy(X509* certificate, const X509* issuer, EVP_PKEY* issuerKey) {
  require(X509_set_issuer_name(certificate, X509_get_subject_name(issuer)) == 1, "issuer name");
  require(X509_sign(certificate, issuerKey, EVP_sha256()) > 0, "signing");
}

std::string pemText(BIO* bio) {
  char* data = nullptr;
  // The pointer aims into the BIO's own memory, so the text is copied into the string before the
  // caller frees the BIO.
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string certificatePemOf(X509* certificate) {
  BioPointer bio(BIO_new(BIO_s_mem()));
  require(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "writing a certificate");
  return pemText(bio.get());
}

std::string privateKeyPemOf(EVP_PKEY* key) {
  BioPointer bio(BIO_new(BIO_s_mem()));
  require(
      bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
      "writing a key");
  return pemText(bio.get());
}

std::string subjectAltName(const std::string& host) {
  boost::system::error_code notAnAddress;
  boost::asio::ip::make_address(host, notAnAddress);
  return (notAnAddress ? "DNS:" : "IP:") + host;
}

}  // namespace

// The key is made as soon as Impl is built; the constructor then fills in the certificate and its
// PEM, and the PEM is stored so certificatePem can return a reference.
struct TestAuthority::Impl {
  KeyPointer key = makeKey();
  CertificatePointer certificate;
  std::string certificatePem;
};

// Self-signed: the certificate is its own issuer and is signed with its own key. The critical
// CA:TRUE and keyCertSign extensions let verifiers accept it as an issuer, and its subject key
// identifier is what issue's "keyid:always" copies, failing without it.
TestAuthority::TestAuthority() : impl_(std::make_unique<Impl>()) {
  impl_->certificate = makeCertificate(impl_->key.get(), "check_tevra test authority", kNow);
  X509* ca = impl_->certificate.get();
  addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca, ca, NID_subject_key_identifier, "hash");
  signBy(ca, ca, impl_->key.get());
  impl_->certificatePem = certificatePemOf(ca);
}

// Defaulted here, where Impl is complete, because unique_ptr cannot destroy an incomplete type
// declared only in the header.
TestAuthority::~TestAuthority() = default;

const std::string& TestAuthority::certificatePem() const {
  return impl_->certificatePem;
}

// Each call makes a fresh key. The host goes into both the common name and the subject alternative
// name, and CA:FALSE with serverAuth limits the certificate to server use.
TlsIdentity TestAuthority::issue(const std::string& host, Validity validity) const {
  KeyPointer key = makeKey();
  CertificatePointer certificate = makeCertificate(key.get(), host, validityStart(validity));
  X509* raw = certificate.get();
  const X509* ca = impl_->certificate.get();
  addExtension(raw, ca, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(raw, ca, NID_key_usage, "critical,digitalSignature");
  addExtension(raw, ca, NID_ext_key_usage, "serverAuth");
  addExtension(raw, ca, NID_subject_alt_name, subjectAltName(host));
  addExtension(raw, ca, NID_authority_key_identifier, "keyid:always");
  signBy(raw, ca, impl_->key.get());
  return TlsIdentity{certificatePemOf(raw), privateKeyPemOf(key.get())};
}

// Parses the stored PEM back into a certificate to hash its subject name. The result is eight hex
// digits plus ".0", eleven characters with the NUL, which fit the 16-byte buffer.
std::string TestAuthority::hashedName() const {
  const std::unique_ptr<BIO, int (*)(BIO*)> bio(
      BIO_new_mem_buf(certificatePem().data(), static_cast<int>(certificatePem().size())),
      BIO_free);
  const std::unique_ptr<X509, void (*)(X509*)> certificate(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate.get()));
  return name;
}

}  // namespace testserver
