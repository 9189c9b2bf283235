#include "httpclient/http_client.h"

#include <optional>

#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/url/url.hpp>

#include "base/text.h"
#include "httpclient/connection.h"
#include "httpclient/proxy.h"
#include "httpclient/redirect.h"
#include "httpclient/resolve.h"
#include "httpclient/trust_store.h"

namespace httpclient {
namespace {

using namespace detail;
namespace urls = boost::urls;

constexpr int kRedirectLimit = 10;
// Interim answers a request may get before its final one. Servers send one
// or two; a peer sending more only keeps the client busy.
constexpr int kInterimLimit = 100;

enum class Method { kGet, kPost };

struct Request {
  Method method = Method::kGet;
  urls::url url;
  std::string_view form;  // sent only with a POST
};

// Where a request goes: the server to connect to and what to ask it for.
struct Route {
  bool tls = false;
  std::string host;  // the server or the proxy: a name or an address text without brackets
  unsigned short port = 0;
  std::string target;  // origin form, or absolute form through a proxy
  std::string peer;    // TLS: the server's name or address, which its certificate must match
  std::string tunnel;  // TLS through a proxy: the authority of the CONNECT request; else ""
};

base::Error failure(std::string_view what, error_code ec) {
  std::string why = ec == beast::error::timeout ? std::string(kTimeLimitExceeded) : ec.message();
  return base::Error{std::string(what) + ": " + why};
}

// The port of `url`, or the scheme's own when it gives none.
base::Result<unsigned short> portOf(const urls::url_view& url) {
  std::string_view digits = url.port();
  if (digits.empty()) return url.scheme_id() == urls::scheme::https ? 443 : 80;
  unsigned long port = 0;
  for (char c : digits) {
    port = port * 10 + static_cast<unsigned long>(c - '0');
    if (port > 65535) return base::Error{"invalid port in " + std::string(url.buffer())};
  }
  return static_cast<unsigned short>(port);
}

base::Result<std::string> hostOf(const urls::url_view& url) {
  switch (url.host_type()) {
    case urls::host_type::ipv4:
    case urls::host_type::ipv6:
      return url.host_address();
    case urls::host_type::name:
      if (!url.encoded_host().empty()) return url.host_name();
      break;
    default:
      break;
  }
  return base::Error{"no usable host in " + std::string(url.buffer())};
}

std::string originForm(const urls::url_view& url) {
  std::string_view target = url.encoded_target();
  std::string form;
  if (target.empty() || target.front() == '?') form = '/';
  form += target;
  return form;
}

std::string absoluteForm(const urls::url_view& url) {
  std::string form(url.scheme());
  form += "://";
  form += url.encoded_host_and_port();
  return form + originForm(url);
}

// "host:port", an IPv6 address in brackets: what a CONNECT request names.
std::string authorityOf(const std::string& host, unsigned short port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The route through the environment's proxy, if it names one for `host` on
// `port`; a route without a host otherwise. Plain requests go to the proxy
// in absolute form, TLS ones through a tunnel the proxy opens by CONNECT.
base::Result<Route> proxyRoute(const urls::url_view& url, const std::string& host,
                               unsigned short port, bool tls) {
  std::string proxy = proxyFromEnvironment(host, port, tls);
  if (proxy.empty()) return Route{};
  if (proxy.find("://") == std::string::npos) proxy.insert(0, "http://");
  auto proxyUrl = parseHttpUrl(proxy);
  if (!proxyUrl.ok() || proxyUrl.value().scheme_id() != urls::scheme::http) {
    return base::Error{"unusable proxy " + proxy};
  }
  auto proxyHost = hostOf(proxyUrl.value());
  auto proxyPort = portOf(proxyUrl.value());
  if (!proxyHost.ok()) return proxyHost.error();
  if (!proxyPort.ok()) return proxyPort.error();
  if (!tls) return Route{false, proxyHost.value(), proxyPort.value(), absoluteForm(url), {}, {}};
  return Route{true, proxyHost.value(),      proxyPort.value(), originForm(url),
               host, authorityOf(host, port)};
}

base::Result<Route> routeFor(const urls::url_view& url, bool proxiesAllowed) {
  auto host = hostOf(url);
  auto port = portOf(url);
  if (!host.ok()) return host.error();
  if (!port.ok()) return port.error();
  const bool tls = url.scheme_id() == urls::scheme::https;
  if (proxiesAllowed) {
    auto proxied = proxyRoute(url, host.value(), port.value(), tls);
    if (!proxied.ok() || !proxied.value().host.empty()) return proxied;
  }
  return Route{tls, host.value(), port.value(), originForm(url), host.value(), {}};
}

std::string requestText(const Request& request, const std::string& target,
                        const std::string& userAgent, const std::string& cookies) {
  const bool post = request.method == Method::kPost;
  std::string text = post ? "POST " : "GET ";
  text.reserve(200 + target.size() + cookies.size() + request.form.size());
  text += target;
  text += " HTTP/1.1\r\nHost: ";
  text += request.url.encoded_host_and_port();
  text += "\r\n";
  if (!userAgent.empty()) text += "User-Agent: " + userAgent + "\r\n";
  if (!cookies.empty()) text += "Cookie: " + cookies + "\r\n";
  if (post) {
    text += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
    text += std::to_string(request.form.size()) + "\r\n";
  }
  text += "\r\n";
  if (post) text += request.form;
  return text;
}

std::vector<std::string> setCookiesOf(const http::response_header<>& head) {
  std::vector<std::string> values;
  auto [first, last] = head.equal_range(http::field::set_cookie);
  for (auto field = first; field != last; ++field) values.emplace_back(field->value());
  return values;
}

// The reason phrase as sent, else the code's standard one, else none:
// Beast fills in the standard phrase, or "<unknown-status>" for a code
// that has none.
std::string reasonOf(const http::response_header<>& head) {
  const std::string_view reason = head.reason();
  if (reason == http::obsolete_reason(http::status::unknown)) return {};
  return std::string(reason);
}

// The transfer codings of `head` other than chunked and identity, the
// only two the client reads, joined by ", "; "" when there are none. The
// body of any other one (gzip, compress, deflate) would reach the sink
// still coded.
std::string unreadableTransferCodings(const http::response_header<>& head) {
  std::string codings;
  auto [first, last] = head.equal_range(http::field::transfer_encoding);
  for (auto field = first; field != last; ++field) {
    for (auto coding : http::token_list{field->value()}) {
      if (base::equalsIgnoringCase(coding, "chunked") ||
          base::equalsIgnoringCase(coding, "identity")) {
        continue;
      }
      if (!codings.empty()) codings += ", ";
      codings += coding;
    }
  }
  return codings;
}

// Returns true iff `status` announces a further response to the same
// request. (101 would switch protocols, which no request here asks for.)
bool isInformational(unsigned status) {
  return status >= 100 && status < 200 && status != 101;
}

// Returns true iff a response with `status` sends a `method` request on to its Location.
bool redirects(Method method, unsigned status) {
  switch (status) {
    case 302:
    case 303:
      return true;
    case 301:
    case 307:
    case 308:
      return method == Method::kGet;
    default:
      return false;
  }
}

// The request that follows `request` to `location`: a GET without a body.
base::Result<Request> redirected(const Request& request, std::string_view location) {
  auto next = redirectTarget(request.url, location);
  if (!next.ok()) return next.error();
  return Request{Method::kGet, std::move(next).value(), {}};
}

}  // namespace

class Client::Impl {
 public:
  explicit Impl(ClientOptions options) : options_(options) {}

  // The final response's body goes to `sink`, which may be null.
  base::Result<Response> exchange(Request request, const BodySink* sink);

  CookieJar jar;

 private:
  base::Result<std::unique_ptr<Connection>> openConnection(const Route& route, Deadline deadline);
  base::Result<std::unique_ptr<Connection>> makeConnection(const Route& route, Deadline deadline);
  base::Result<std::unique_ptr<Connection>> startRequest(const Request& request, Deadline deadline,
                                                         std::optional<ResponseParser>& parser);
  base::Result<Response> finish(Connection& connection, ResponseParser& parser,
                                const BodySink* sink);

  ClientOptions options_;
  asio::io_context ioc_{1};
  TlsContext tls_;  // made at the first https URL
};

base::Result<Response> Client::Impl::exchange(Request request, const BodySink* sink) {
  const Deadline deadline = std::chrono::steady_clock::now() + options_.timeLimit;
  for (int redirectsSoFar = 0;; ++redirectsSoFar) {
    std::optional<ResponseParser> parser;
    auto connection = startRequest(request, deadline, parser);
    if (!connection.ok()) return connection.error();
    const auto& head = parser->get().base();
    auto location = head.find(http::field::location);
    // An empty Location names no other resource: the answer is final.
    if (!redirects(request.method, head.result_int()) || location == head.end() ||
        location->value().empty()) {
      return finish(*connection.value(), *parser, sink);
    }
    if (redirectsSoFar == kRedirectLimit) return base::Error{"stopped after 10 redirects"};
    auto next = redirected(request, location->value());
    if (!next.ok()) return next.error();
    request = std::move(next).value();
  }
}

base::Result<std::unique_ptr<Connection>> Client::Impl::startRequest(
    const Request& request, Deadline deadline, std::optional<ResponseParser>& parser) {
  auto route = routeFor(request.url, !options_.bypassProxies);
  if (!route.ok()) return route.error();
  auto connection = openConnection(route.value(), deadline);
  if (!connection.ok()) return connection;
  std::string text = requestText(request, route.value().target, options_.userAgent,
                                 jar.cookieHeader(request.url.buffer()));
  if (error_code ec = connection.value()->send(text)) return failure("sending the request", ec);
  // Informational answers (100 Continue, 103 Early Hints) may come before
  // the real one; each takes a parser of its own.
  for (int interim = 0;; ++interim) {
    if (interim > kInterimLimit) {
      return base::Error{"reading the response: more than " + std::to_string(kInterimLimit) +
                         " informational answers"};
    }
    parser.emplace();
    parser->body_limit(options_.bodyLimit);
    if (error_code ec = connection.value()->readHeader(*parser)) {
      return failure("reading the response", ec);
    }
    if (!isInformational(parser->get().result_int())) break;
  }
  jar.store(request.url.buffer(), setCookiesOf(parser->get().base()));
  return connection;
}

base::Result<std::unique_ptr<Connection>> Client::Impl::openConnection(const Route& route,
                                                                       Deadline deadline) {
  auto endpoints = resolveHost(ioc_, route.host, route.port, deadline);
  if (!endpoints.ok()) return endpoints.error();
  auto connection = makeConnection(route, deadline);
  if (!connection.ok()) return connection;
  if (error_code ec = connection.value()->open(endpoints.value())) {
    return failure("connecting to " + route.host + " port " + std::to_string(route.port), ec);
  }
  return connection;
}

base::Result<std::unique_ptr<Connection>> Client::Impl::makeConnection(const Route& route,
                                                                       Deadline deadline) {
  if (!route.tls) return makePlainConnection(ioc_, deadline);
  if (!tls_) {
    auto context = makeTlsContext(deadline);
    if (!context.ok()) return context.error();
    tls_ = context.value();
  }
  return makeTlsConnection(ioc_, deadline, tls_, route.peer, route.tunnel);
}

base::Result<Response> Client::Impl::finish(Connection& connection, ResponseParser& parser,
                                            const BodySink* sink) {
  const std::string codings = unreadableTransferCodings(parser.get().base());
  if (!codings.empty()) {
    return base::Error{"the server sent the body in the transfer coding " + codings +
                       ", which was not asked for"};
  }
  parser.get().body().sink = sink;
  if (!parser.is_done()) {
    error_code ec = connection.readBody(parser);
    const base::Status& sinkStatus = parser.get().body().status;
    if (!sinkStatus.ok()) return sinkStatus.error();
    if (ec) return failure("reading the body", ec);
  }
  const auto& head = parser.get().base();
  const auto coding = head.find(http::field::content_encoding);
  return Response{head.result_int(), reasonOf(head),
                  coding == head.end() ? std::string() : std::string(coding->value()),
                  setCookiesOf(head)};
}

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>(options)) {}
Client::~Client() = default;

base::Result<Response> Client::get(std::string_view url, const BodySink& sink) {
  auto parsed = parseHttpUrl(url);
  if (!parsed.ok()) return parsed.error();
  return impl_->exchange(Request{Method::kGet, std::move(parsed).value(), {}}, &sink);
}

base::Result<Response> Client::postForm(std::string_view url, std::string_view form) {
  auto parsed = parseHttpUrl(url);
  if (!parsed.ok()) return parsed.error();
  return impl_->exchange(Request{Method::kPost, std::move(parsed).value(), form}, nullptr);
}

CookieJar& Client::cookies() {
  return impl_->jar;
}

FilesRead filesExchangesRead() {
  const detail::TrustLocations trust = detail::systemTrustLocations();
  FilesRead read{{std::string(detail::kHostsFile), std::string(detail::kResolvConf),
                  std::string(detail::kRandomSource)},
                 {},
                 {}};
  if (!trust.file.empty()) read.files.push_back(trust.file);
  if (std::string_view conf = detail::tlsConfigurationFile(); !conf.empty()) {
    read.files.emplace_back(conf);
  }
  if (trust.directory == detail::kSystemDirectory) {
    // Its links are known without reading each of its hundreds of entries.
    read.directories.push_back(trust.directory);
    for (std::string_view target : detail::kSystemLinkTargets)
      read.directories.emplace_back(target);
  } else {
    read.linkedDirectories = detail::splitDirectories(trust.directory);
  }
  return read;
}

}  // namespace httpclient
