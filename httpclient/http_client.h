// A small HTTP/1.1 client: one GET or one form POST at a time, with redirects,
// cookies, environment proxies for plain HTTP, verified TLS and one time limit
// over the whole exchange. It knows nothing of what the bodies mean.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "httpclient/body_sink.h"
#include "httpclient/cookie_jar.h"

namespace httpclient {

// The limit on one whole exchange where ClientOptions names no other.
inline constexpr std::chrono::milliseconds kDefaultTimeLimit = std::chrono::seconds(20);

struct ClientOptions {
  // Every https:// URL, the first or one redirected to, is fetched over TLS
  // with the URL's host as server name (not sent for an IP address), the
  // peer's certificate verified against the system's trusted certificates
  // (SSL_CERT_FILE and SSL_CERT_DIR, else the distribution's bundle and
  // /etc/ssl/certs) and against the host. http:// URLs go over plain TCP.
  // true: no request goes through a proxy, whatever the environment says.
  // false: plain requests honour http_proxy (HTTP_PROXY outside CGI), TLS
  // requests go through a CONNECT tunnel of https_proxy/HTTPS_PROXY, both
  // unless no_proxy/NO_PROXY exempts the host (see proxy.h).
  bool bypassProxies = false;
  // Sent as the User-Agent field of every request; no field when empty.
  std::string userAgent = {};
  // The limit on one whole exchange: resolving, connecting, handshakes,
  // every redirect and the whole body. Past it the exchange fails.
  std::chrono::milliseconds timeLimit = kDefaultTimeLimit;
  // The most bytes a response's body may take, as declared or as sent
  // (after the chunked coding is taken off). Past it the exchange fails
  // with "body limit exceeded".
  std::uint64_t bodyLimit = 8 << 20;
};

// The final response of an exchange, after redirects.
struct Response {
  unsigned status = 0;
  // The reason phrase as sent, or the code's standard one ("Not Found")
  // where none was sent; empty for a code that has none.
  std::string reason;
  // The value of the Content-Encoding field, "" without one. No request
  // asks for a coding, so any but "identity" is one the server chose alone.
  std::string contentEncoding;
  // The values of the final response's Set-Cookie fields, in order. (Every
  // response's cookies, redirects included, are already in the jar.)
  std::vector<std::string> setCookies;
};

// What exchanges read of the file system, and all they read: the trusted
// certificates (a bundle, and hashed directories whose entries verification
// opens by name, lazily), the OpenSSL configuration OPENSSL_CONF names, the
// hosts file, the resolver's configuration and the random source of its
// query ids.
struct FilesRead {
  std::vector<std::string> files;
  // Read with everything beneath: the system's certificate directory and
  // the directories its entries link into.
  std::vector<std::string> directories;
  // Read with everything beneath and whatever their entries link to: the
  // directories SSL_CERT_DIR names.
  std::vector<std::string> linkedDirectories;
};

// FilesRead for this process's environment and this machine.
FilesRead filesExchangesRead();

class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends a GET for `url` with the matching cookies and follows 301, 302,
  // 303, 307 and 308; the 11th redirect in a row is an error. The final
  // response's body goes to `sink`, whatever its status. A URL that is not
  // an absolute http or https URL with a host and a valid port fails.
  base::Result<Response> get(std::string_view url, const BodySink& sink);

  // Sends a POST of `form` as application/x-www-form-urlencoded. 302 and
  // 303 are followed as a GET without a body; the final body is read and
  // dropped.
  base::Result<Response> postForm(std::string_view url, std::string_view form);

  // The client's cookie store: every response's cookies go in, every
  // request carries the matching ones.
  CookieJar& cookies();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace httpclient
