// TLS connections through OpenSSL. Only an https:// URL brings this code in
// at run time.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "httpclient/connection.h"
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

class TlsConnection final : public StreamConnection<TlsStream> {
 public:
  // Takes ownership of `ssl`.
  TlsConnection(asio::io_context& ioc, Deadline deadline, SSL* ssl)
      : StreamConnection(ioc, deadline, beast::tcp_stream(ioc), ssl) {}

  error_code open(const Endpoints& endpoints) override {
    if (error_code ec = connectTcp(endpoints)) return ec;
    return run([&](auto handler) {
      stream_.async_handshake(asio::ssl::stream_base::client, std::move(handler));
    });
  }
};

}  // namespace

base::Result<TlsContext> makeTlsContext() {
  // Before any other use of OpenSSL: no configuration file is read, so
  // nothing on the target system can make OpenSSL load engines or modules.
  if (OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) {
    return base::Error{"cannot start OpenSSL"};
  }
  TlsContext context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context) return base::Error{"cannot make a TLS context"};
  const TrustLocations trust = systemTrustLocations();
  if (!trust.file.empty() && SSL_CTX_load_verify_file(context.get(), trust.file.c_str()) != 1) {
    return base::Error{"cannot load the trusted certificates of " + trust.file};
  }
  if (!trust.directory.empty() &&
      SSL_CTX_load_verify_dir(context.get(), trust.directory.c_str()) != 1) {
    return base::Error{"cannot use the trusted certificates in " + trust.directory};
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
