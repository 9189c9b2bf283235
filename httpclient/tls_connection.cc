// TLS connections through OpenSSL. Only an https:// URL brings this code in
// at run time.
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <string>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/system/error_category.hpp>

#include "httpclient/connection.h"
#include "httpclient/host_file.h"
#include "httpclient/trust_store.h"

namespace httpclient::detail {
namespace {

using TlsStream = asio::ssl::stream<beast::tcp_stream>;

// Checks the peer against `host`: the server name for DNS names, the
// address for IP literals (which are never sent as a server name).
bool expectPeer(SSL* ssl, const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  if (!ec) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
}

// OpenSSL's verification results, such as X509_V_ERR_CERT_HAS_EXPIRED, as
// errors: the handshake's own error says only "certificate verify failed".
class VerifyResultCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "certificate verification"; }
  std::string message(int result) const override {
    return std::string("certificate verify failed: ") + X509_verify_cert_error_string(result);
  }
};

// `ec`, a failed handshake's error, or the verification result that made
// it fail.
error_code verifyResultOr(error_code ec, SSL* ssl) {
  static const VerifyResultCategory category;
  const long result = SSL_get_verify_result(ssl);
  if (!ec || result == X509_V_OK) return ec;
  return {static_cast<int>(result), category};
}

// Adds the certificates and revocation lists of the PEM file `path` to
// `store`, as SSL_CTX_load_verify_file would, but read without blocking:
// only a regular file of at most kTrustFileLimit bytes is taken, and the
// adding, whose cost grows with the square of the count, stops at
// `deadline`.
base::Status loadTrustFile(X509_STORE* store, const std::string& path, Deadline deadline) {
  auto contents = readHostFile(path, kTrustFileLimit);
  if (!contents.ok()) return contents.error();
  const std::unique_ptr<BIO, int (*)(BIO*)> pem(
      BIO_new_mem_buf(contents.value().data(), static_cast<int>(contents.value().size())),
      BIO_free);
  STACK_OF(X509_INFO)* items =
      pem ? PEM_X509_INFO_read_bio(pem.get(), nullptr, nullptr, nullptr) : nullptr;
  int added = 0;
  bool timedOut = false;
  for (int i = 0; items != nullptr && i < sk_X509_INFO_num(items); ++i) {
    timedOut = std::chrono::steady_clock::now() >= deadline;
    if (timedOut) break;
    const X509_INFO* item = sk_X509_INFO_value(items, i);
    if (item->x509 != nullptr && X509_STORE_add_cert(store, item->x509) == 1) ++added;
    if (item->crl != nullptr && X509_STORE_add_crl(store, item->crl) == 1) ++added;
  }
  sk_X509_INFO_pop_free(items, X509_INFO_free);
  if (timedOut) return base::Error{std::string(kTimeLimitExceeded)};
  if (added == 0) return base::Error{"no certificate in it"};
  return {};
}

class TlsConnection final : public StreamConnection<TlsStream> {
 public:
  // Takes ownership of `ssl`.
  TlsConnection(asio::io_context& ioc, Deadline deadline, SSL* ssl)
      : StreamConnection(ioc, deadline, beast::tcp_stream(ioc), ssl) {}

  error_code open(const Endpoints& endpoints) override {
    if (error_code ec = connectTcp(endpoints)) return ec;
    const error_code ec = run([&](auto handler) {
      stream_.async_handshake(asio::ssl::stream_base::client, std::move(handler));
    });
    return verifyResultOr(ec, stream_.native_handle());
  }

  // Embedded TLS stacks commonly end a body that runs to the end of the
  // connection by closing TCP without close_notify. Where the end of the
  // connection is what ends the body, that ends it, as in curl and
  // browsers; a body cut short of its length or last chunk stays an error.
  error_code readBody(ResponseParser& parser) override {
    error_code ec = StreamConnection::readBody(parser);
    if (ec == asio::ssl::error::stream_truncated && parser.need_eof()) parser.put_eof(ec);
    return ec;
  }
};

}  // namespace

base::Result<TlsContext> makeTlsContext(Deadline deadline) {
  // Before any other use of OpenSSL: no configuration file is read, so
  // nothing on the target system can make OpenSSL load engines or modules.
  if (OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) {
    return base::Error{"cannot start OpenSSL"};
  }
  TlsContext context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context) return base::Error{"cannot make a TLS context"};
  const TrustLocations trust = systemTrustLocations();
  if (!trust.file.empty()) {
    base::Status loaded =
        loadTrustFile(SSL_CTX_get_cert_store(context.get()), trust.file, deadline);
    if (!loaded.ok()) {
      return base::Error{"cannot load the trusted certificates of " + trust.file + ": " +
                         loaded.message()};
    }
  }
  if (!trust.directory.empty()) {
    base::Status usable = checkTrustDirectories(trust.directory);
    if (!usable.ok() || SSL_CTX_load_verify_dir(context.get(), trust.directory.c_str()) != 1) {
      std::string why = usable.ok() ? "" : ": " + usable.message();
      return base::Error{"cannot use the trusted certificates in " + trust.directory + why};
    }
  }
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  return context;
}

base::Result<std::unique_ptr<Connection>> makeTlsConnection(asio::io_context& ioc,
                                                            Deadline deadline,
                                                            const TlsContext& context,
                                                            const std::string& host) {
  SSL* ssl = SSL_new(context.get());
  if (ssl == nullptr) return base::Error{"cannot make a TLS session"};
  if (!expectPeer(ssl, host)) {
    SSL_free(ssl);
    return base::Error{"cannot set the TLS peer name " + host};
  }
  return std::unique_ptr<Connection>(std::make_unique<TlsConnection>(ioc, deadline, ssl));
}

}  // namespace httpclient::detail
