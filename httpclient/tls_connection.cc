// TLS connections through OpenSSL. Only an https:// URL brings this code in
// at run time.
#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/system/error_category.hpp>

#include "base/text.h"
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

// A proxy's answer to CONNECT that opened no tunnel, by its status code;
// 0 for bytes sent after the head, before the handshake began.
class TunnelRefusedCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "proxy tunnel"; }
  std::string message(int status) const override {
    if (status == 0) return "the proxy sent data before the TLS handshake";
    return "the proxy answered the tunnel request with HTTP " + std::to_string(status);
  }
};

error_code tunnelRefused(int status) {
  static const TunnelRefusedCategory category;
  return {status, category};
}

// The most an OpenSSL configuration file may take; Debian's own is 12 KB.
constexpr std::size_t kConfigFileLimit = 1 << 20;

// The settings of the configuration `conf` that apply to TLS clients, as
// OpenSSL itself would find them: the section named by "openssl_conf", its
// "ssl_conf" section, and there the one named by "system_default". None
// when the file has no such section.
STACK_OF(CONF_VALUE) * systemDefaults(CONF* conf) {
  const char* section = nullptr;
  for (const char* key : {"openssl_conf", "ssl_conf", "system_default"}) {
    section = NCONF_get_string(conf, section, key);
    if (section == nullptr) return nullptr;
  }
  return NCONF_get_section(conf, section);
}

// Returns true iff the configuration text `text` has an include directive,
// which would make OpenSSL read files of any kind and size.
bool includesFiles(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = base::trimmed(text.substr(start, end - start), " \t\r");
    if (line.starts_with('.')) line.remove_prefix(1);
    if (line.starts_with("include")) return true;
    start = end + 1;
  }
  return false;
}

// Applies the "system_default" settings of the OpenSSL configuration file
// named by OPENSSL_CONF, if it is set, to `context`: the one way to admit a
// device's legacy TLS (MinProtocol, CipherString with @SECLEVEL) for this
// plugin alone. Only these settings are read, as SSL_CONF commands; nothing
// else of the file is acted on, so no engine, provider or module is ever
// loaded. Without OPENSSL_CONF no file is read.
base::Status applyConfiguration(SSL_CTX* context) {
  const std::string_view path = tlsConfigurationFile();
  if (path.empty()) return {};
  const std::string where = "the OpenSSL configuration " + std::string(path) + ": ";
  auto contents = readHostFile(std::string(path), kConfigFileLimit);
  if (!contents.ok()) return base::Error{where + contents.message()};
  if (includesFiles(contents.value())) return base::Error{where + "includes other files"};
  const std::unique_ptr<BIO, int (*)(BIO*)> text(
      BIO_new_mem_buf(contents.value().data(), static_cast<int>(contents.value().size())),
      BIO_free);
  const std::unique_ptr<CONF, void (*)(CONF*)> conf(NCONF_new(nullptr), NCONF_free);
  long line = 0;
  if (!text || !conf || NCONF_load_bio(conf.get(), text.get(), &line) <= 0) {
    ERR_clear_error();
    return base::Error{where + "cannot be read, at line " + std::to_string(line)};
  }
  STACK_OF(CONF_VALUE)* settings = systemDefaults(conf.get());
  const std::unique_ptr<SSL_CONF_CTX, void (*)(SSL_CONF_CTX*)> commands(SSL_CONF_CTX_new(),
                                                                        SSL_CONF_CTX_free);
  if (!commands) return base::Error{where + "cannot be applied"};
  SSL_CONF_CTX_set_flags(commands.get(), SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_CLIENT);
  SSL_CONF_CTX_set_ssl_ctx(commands.get(), context);
  for (int i = 0; settings != nullptr && i < sk_CONF_VALUE_num(settings); ++i) {
    const CONF_VALUE* setting = sk_CONF_VALUE_value(settings, i);
    if (SSL_CONF_cmd(commands.get(), setting->name, setting->value) <= 0) {
      ERR_clear_error();
      return base::Error{where + "cannot apply " + setting->name + " = " + setting->value};
    }
  }
  ERR_clear_error();  // the look-ups of sections the file does not have
  if (SSL_CONF_CTX_finish(commands.get()) != 1) return base::Error{where + "cannot be applied"};
  return {};
}

class TlsConnection final : public StreamConnection<TlsStream> {
 public:
  // Takes ownership of `ssl`.
  TlsConnection(asio::io_context& ioc, Deadline deadline, SSL* ssl, std::string tunnel)
      : StreamConnection(ioc, deadline, beast::tcp_stream(ioc), ssl), tunnel_(std::move(tunnel)) {}

  error_code open(const Endpoints& endpoints) override {
    if (error_code ec = connectTcp(endpoints)) return ec;
    if (!tunnel_.empty()) {
      if (error_code ec = openTunnel()) return ec;
    }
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

 private:
  // Asks the proxy at the other end of the TCP connection for a tunnel to
  // tunnel_, under the exchange's deadline like every other step.
  error_code openTunnel() {
    beast::tcp_stream& tcp = stream_.next_layer();
    const std::string request = "CONNECT " + tunnel_ + " HTTP/1.1\r\nHost: " + tunnel_ + "\r\n\r\n";
    error_code ec = run(
        [&](auto handler) { asio::async_write(tcp, asio::buffer(request), std::move(handler)); });
    if (ec) return ec;
    // The answer to CONNECT has no body, whatever its fields say.
    http::response_parser<http::empty_body> parser;
    parser.skip(true);
    parser.header_limit(static_cast<std::uint32_t>(kHeadLimit));
    beast::flat_buffer buffer(kHeadLimit + kReadChunk);
    ec = run(
        [&](auto handler) { http::async_read_header(tcp, buffer, parser, std::move(handler)); });
    if (ec) return ec;
    const unsigned status = parser.get().result_int();
    if (status < 200 || status > 299) return tunnelRefused(static_cast<int>(status));
    // Whatever came after the head would be lost to the handshake.
    if (buffer.size() != 0) return tunnelRefused(0);
    return {};
  }

  std::string tunnel_;  // the CONNECT authority; "" to speak TLS straight away
};

}  // namespace

std::string_view tlsConfigurationFile() {
  const char* path = std::getenv("OPENSSL_CONF");
  return path == nullptr ? std::string_view() : std::string_view(path);
}

base::Result<TlsContext> makeTlsContext(Deadline deadline) {
  // Before any other use of OpenSSL: OpenSSL reads no configuration file of
  // its own, so nothing on the target system can make it load engines or
  // modules (applyConfiguration takes what a site asks for by OPENSSL_CONF).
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
  if (base::Status applied = applyConfiguration(context.get()); !applied.ok()) {
    return applied.error();
  }
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  return context;
}

base::Result<std::unique_ptr<Connection>> makeTlsConnection(asio::io_context& ioc,
                                                            Deadline deadline,
                                                            const TlsContext& context,
                                                            const std::string& host,
                                                            const std::string& tunnel) {
  SSL* ssl = SSL_new(context.get());
  if (ssl == nullptr) return base::Error{"cannot make a TLS session"};
  if (!expectPeer(ssl, host)) {
    SSL_free(ssl);
    return base::Error{"cannot set the TLS peer name " + host};
  }
  return std::unique_ptr<Connection>(std::make_unique<TlsConnection>(ioc, deadline, ssl, tunnel));
}

}  // namespace httpclient::detail
