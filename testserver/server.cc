// The server behind Server: one thread runs an io_context, and every
// connection is a coroutine on it, so delays, drips and silent connections
// never hold up one another, and stopping the context ends them all.
//
// Connections are kept alive between requests unless the request or the
// reply's fields ask to close, or the reply is raw, a reset, endless or
// never comes.
// A request that does not parse closes the connection without an answer.
#include "testserver/server.h"

#include <array>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "testserver/router.h"
#include "testserver/wire.h"

namespace testserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using namespace std::chrono_literals;
using tcp = asio::ip::tcp;
using TlsStream = ssl::stream<tcp::socket>;

// Network errors come back as values, so a coroutine can end quietly when
// the client goes away.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// How long a TLS close waits for the client's close_notify.
constexpr std::chrono::milliseconds kTlsCloseWait{500};

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  if (duration <= duration.zero()) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(kNoThrow);
}

// Returns true iff every byte of `bytes` was sent.
template <class Stream>
asio::awaitable<bool> send(Stream& stream, std::string_view bytes) {
  auto [error, sent] = co_await asio::async_write(stream, asio::buffer(bytes), kNoThrow);
  co_return !error;
}

// Returns true iff every byte of `bytes` was sent: all at once when
// `interval` is zero, else one at a time, `interval` apart.
template <class Stream>
asio::awaitable<bool> drip(Stream& stream, std::string_view bytes,
                           std::chrono::milliseconds interval) {
  if (interval <= interval.zero()) {
    bool sent = co_await send(stream, bytes);
    co_return sent;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) co_await pause(interval);
    bool sent = co_await send(stream, bytes.substr(i, 1));
    if (!sent) co_return false;
  }
  co_return true;
}

// Sends `head`, then `piece` over and over until a send fails: the client
// went away, or the server stopped.
template <class Stream>
asio::awaitable<void> sendEndlessly(Stream& stream, std::string_view head, std::string_view piece) {
  bool sent = co_await send(stream, head);
  while (sent && !piece.empty()) sent = co_await send(stream, piece);
}

// Reads and drops whatever comes until the client closes or the server stops.
template <class Stream>
asio::awaitable<void> holdSilently(Stream& stream) {
  std::array<char, 512> sink;
  for (;;) {
    auto [error, received] = co_await stream.async_read_some(asio::buffer(sink), kNoThrow);
    if (error) co_return;
  }
}

asio::awaitable<void> closeGracefully(tcp::socket& socket) {
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  co_return;
}

// Sends close_notify, so that a client reading to the end of the stream
// sees a clean end rather than a truncation; a client that never answers
// it is not waited for long.
asio::awaitable<void> closeGracefully(TlsStream& stream) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, kTlsCloseWait);
  co_await (stream.async_shutdown(kNoThrow) || timer.async_wait(kNoThrow));
  co_await closeGracefully(stream.next_layer());
}

// Ends the connection with a TCP reset instead of an orderly close.
template <class Stream>
void reset(Stream& stream) {
  auto& socket = beast::get_lowest_layer(stream);
  beast::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

bool asksToClose(const Reply& reply) {
  for (const auto& [name, value] : reply.fields) {
    if (beast::iequals(name, "Connection") && beast::iequals(value, "close")) return true;
  }
  return false;
}

// Sends `reply`; returns true iff the connection may carry another request.
// (Each co_await stands in a statement of its own: g++ 12 crashes on a
// temporary string in the same full expression as a co_await.)
template <class Stream>
asio::awaitable<bool> respond(Stream& stream, const Reply& reply) {
  co_await pause(reply.delay);
  using Mode = Reply::Mode;
  if (reply.mode == Mode::kNeverAnswer) {
    co_await holdSilently(stream);
    co_return false;
  }
  if (reply.mode == Mode::kRaw || reply.mode == Mode::kReset || reply.mode == Mode::kCut) {
    bool sent = co_await send(stream, reply.raw);
    if (reply.mode == Mode::kReset) reset(stream);
    if (sent && reply.mode == Mode::kRaw) co_await closeGracefully(stream);
    if (sent && reply.mode == Mode::kCut) co_await closeGracefully(beast::get_lowest_layer(stream));
    co_return false;
  }
  if (reply.mode == Mode::kEndless) {
    std::string head = reply.raw.empty() ? serializeHead(reply) : reply.raw;
    co_await sendEndlessly(stream, head, reply.body);
    co_return false;
  }
  std::string bytes = serializeResponse(reply);
  std::chrono::milliseconds interval = reply.mode == Mode::kSlowDrip ? reply.dripInterval : 0ms;
  bool sent = co_await drip(stream, bytes, interval);
  co_return sent && !asksToClose(reply);
}

RecordedRequest record(const http::request<http::string_body>& message) {
  RecordedRequest request;
  request.method = message.method_string();
  request.target = message.target();
  for (const auto& field : message) request.fields.emplace_back(field.name_string(), field.value());
  request.body = message.body();
  return request;
}

// Answers requests on one connection until either side ends it.
template <class Stream>
asio::awaitable<void> serveRequests(Stream& stream, Router& router) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    auto [error, received] = co_await http::async_read(stream, buffer, parser, kNoThrow);
    if (error) co_return;  // the client closed, or sent something that is no request
    bool keepAlive = parser.get().keep_alive();
    Reply reply = router.answer(record(parser.get()));
    bool open = co_await respond(stream, reply);
    if (!open) co_return;
    if (!keepAlive) {
      co_await closeGracefully(stream);
      co_return;
    }
  }
}

tcp::endpoint loopbackEndpoint(const Options& options) {
  asio::ip::address address = asio::ip::make_address(options.address);
  // Tests and demos must never expose a scripted server beyond this host.
  if (!address.is_loopback()) {
    throw std::invalid_argument("serves on loopback only: " + options.address);
  }
  return tcp::endpoint(address, options.port);
}

ssl::context makeTlsContext(const TlsIdentity& identity) {
  ssl::context context(ssl::context::tls_server);
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                      ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  context.use_certificate_chain(asio::buffer(identity.certificatePem));
  context.use_private_key(asio::buffer(identity.privateKeyPem), ssl::context::pem);
  return context;
}

}  // namespace

std::string RecordedRequest::field(std::string_view name) const {
  for (const auto& [fieldName, value] : fields) {
    if (beast::iequals(fieldName, name)) return value;
  }
  return "";
}

std::string_view RecordedRequest::originTarget() const {
  return originForm(target);
}

class Server::Impl {
 public:
  Impl(const Options& options, Fallback fallback) : router_(std::move(fallback)) {
    if (options.tls) tls_.emplace(makeTlsContext(*options.tls));
    tcp::endpoint endpoint = loopbackEndpoint(options);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, acceptConnections(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Impl() {
    // Stopping the context abandons every coroutine where it waits; the
    // context's destruction then frees them and closes their sockets.
    io_.stop();
    thread_.join();
  }

  unsigned short port() const { return port_; }
  Router& router() { return router_; }

 private:
  asio::awaitable<void> acceptConnections() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(kNoThrow);
      if (error == asio::error::operation_aborted) co_return;
      // Out of descriptors, say: let the others finish rather than spin.
      if (error) co_await pause(std::chrono::milliseconds(10));
      if (!error) asio::co_spawn(io_, serveConnection(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serveConnection(tcp::socket socket) {
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);  // so that drips go out byte by byte
    if (!tls_) {
      co_await serveRequests(socket, router_);
      co_return;
    }
    TlsStream stream(std::move(socket), *tls_);
    auto [error] = co_await stream.async_handshake(ssl::stream_base::server, kNoThrow);
    if (error) co_return;
    co_await serveRequests(stream, router_);
  }

  // Declared in this order so that the coroutines, which live in io_, go
  // before the TLS context and the router they use.
  Router router_;
  std::optional<ssl::context> tls_;
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  unsigned short port_ = 0;
  std::thread thread_;
};

Server::Server(Options options, Fallback fallback)
    : impl_(std::make_unique<Impl>(options, std::move(fallback))) {}
Server::~Server() = default;

unsigned short Server::port() const {
  return impl_->port();
}

void Server::script(std::string target, std::vector<Reply> replies) {
  impl_->router().script(std::move(target), std::move(replies));
}

std::vector<RecordedRequest> Server::requests() const {
  return impl_->router().requests();
}

Reply notFound(const RecordedRequest&) {
  return normalReply(404, "Not Found\n", {{"Content-Type", "text/plain"}});
}

Reply normalReply(unsigned status, std::string body, Fields fields) {
  Reply reply;
  reply.status = status;
  reply.fields = std::move(fields);
  reply.body = std::move(body);
  return reply;
}

Reply redirectReply(unsigned status, std::string location, Fields extra) {
  extra.emplace_back("Location", std::move(location));
  return normalReply(status, "", std::move(extra));
}

Reply rawReply(std::string bytes, Reply::Mode mode) {
  Reply reply;
  reply.mode = mode;
  reply.raw = std::move(bytes);
  return reply;
}

Reply silentReply() {
  Reply reply;
  reply.mode = Reply::Mode::kNeverAnswer;
  return reply;
}

Reply slowDripReply(std::string body, std::chrono::milliseconds interval, Fields fields) {
  Reply reply = normalReply(200, std::move(body), std::move(fields));
  reply.mode = Reply::Mode::kSlowDrip;
  reply.dripInterval = interval;
  return reply;
}

Reply delayedReply(Reply reply, std::chrono::milliseconds delay) {
  reply.delay = delay;
  return reply;
}

Reply endlessReply(std::string piece, Fields fields) {
  Reply reply = normalReply(200, std::move(piece), std::move(fields));
  reply.mode = Reply::Mode::kEndless;
  return reply;
}

Reply endlessRawReply(std::string start, std::string piece) {
  Reply reply = endlessReply(std::move(piece), {});
  reply.raw = std::move(start);
  return reply;
}

}  // namespace testserver
