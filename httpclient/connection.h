// One connection carrying one request and its response, plain or TLS, under
// the deadline of the exchange it belongs to. Internal to the HTTP client.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/optional/optional.hpp>

#include "base/result.h"
#include "httpclient/body_sink.h"
#include "httpclient/exchange_step.h"
#include "httpclient/response_head.h"

// OpenSSL's context type, named here so that the plain path needs no OpenSSL header.
struct ssl_ctx_st;

namespace httpclient::detail {

namespace http = beast::http;

// The most a response read asks the socket for at once (Beast's own cap).
inline constexpr std::size_t kReadChunk = 64 * 1024;

// A response body that is never held: each piece goes to a sink as soon as
// the parser has it. Without a sink the pieces are dropped.
struct SinkBody {
  struct value_type {
    const BodySink* sink = nullptr;
    base::Status status;  // the sink's error, once it has failed
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
      ec = {};
      std::size_t taken = 0;
      for (auto piece : beast::buffers_range_ref(buffers)) {
        if (!deliver({static_cast<const char*>(piece.data()), piece.size()})) {
          ec = asio::error::operation_aborted;
          return taken;
        }
        taken += piece.size();
      }
      return taken;
    }

    void finish(error_code& ec) { ec = {}; }

   private:
    bool deliver(std::string_view piece) {
      if (body_.sink == nullptr) return true;
      body_.status = (*body_.sink)(piece);
      return body_.status.ok();
    }
    value_type& body_;
  };
};

using ResponseParser = http::response_parser<SinkBody>;

class Connection {
 public:
  virtual ~Connection() = default;

  // Connects to the first of `endpoints` that accepts, then sets up TLS
  // where the connection has it. An empty list is an error.
  virtual error_code open(const Endpoints& endpoints) = 0;
  // Sends `bytes` as they stand.
  virtual error_code send(std::string_view bytes) = 0;
  // Reads the response's header into `parser`, leniently (see putHead).
  virtual error_code readHeader(ResponseParser& parser) = 0;
  // Reads the rest of the response, handing the body to the parser's sink.
  virtual error_code readBody(ResponseParser& parser) = 0;
};

// The operations common to plain and TLS connections, over any stream whose
// lowest layer is a beast::tcp_stream with the exchange's deadline set.
template <class Stream>
class StreamConnection : public Connection {
 public:
  error_code send(std::string_view bytes) override {
    return run([&](auto handler) {
      asio::async_write(stream_, asio::buffer(bytes.data(), bytes.size()), std::move(handler));
    });
  }
  error_code readHeader(ResponseParser& parser) override {
    for (;;) {
      std::size_t used = 0;
      const error_code ec = putHead(parser, buffered(), used);
      buffer_.consume(used);
      if (ec != http::error::need_more) return ec;
      if (error_code read = readMore()) {
        // As Beast's own reads tell the end of the stream.
        if (read != asio::error::eof) return read;
        return buffer_.size() == 0 ? http::error::end_of_stream : http::error::partial_message;
      }
    }
  }
  error_code readBody(ResponseParser& parser) override {
    return run(
        [&](auto handler) { http::async_read(stream_, buffer_, parser, std::move(handler)); });
  }

 protected:
  template <class... StreamArgs>
  StreamConnection(asio::io_context& ioc, Deadline deadline, StreamArgs&&... args)
      : ioc_(ioc), deadline_(deadline), stream_(std::forward<StreamArgs>(args)...) {
    // Beast reads only as much as the buffer holds (at least 512 bytes): a
    // large document would otherwise cost thousands of tiny reads.
    buffer_.reserve(kReadChunk);
  }

  // Runs one step under the exchange's deadline, which every step shares,
  // so that neither a slow drip nor a flood can stretch the exchange. Past
  // it the connection is closed: it is of no further use.
  template <class Start>
  error_code run(Start&& start) {
    return runUntil(ioc_, deadline_, std::forward<Start>(start),
                    [this] { beast::get_lowest_layer(stream_).close(); });
  }

  std::string_view buffered() const {
    return {static_cast<const char*>(buffer_.data().data()), buffer_.size()};
  }

  // Appends what the peer has sent, up to kReadChunk bytes, to the buffer.
  // (While a head is read the buffer holds less than kHeadLimit bytes, so
  // that many always fit.)
  error_code readMore() {
    std::size_t got = 0;
    const error_code ec = run([&](auto handler) {
      stream_.async_read_some(buffer_.prepare(kReadChunk),
                              [&got, handler](error_code read, std::size_t size) mutable {
                                got = size;
                                handler(read);
                              });
    });
    buffer_.commit(got);
    return ec;
  }

  error_code connectTcp(const Endpoints& endpoints) {
    if (endpoints.empty()) return asio::error::host_not_found;
    return run([&](auto handler) {
      beast::get_lowest_layer(stream_).async_connect(endpoints, std::move(handler));
    });
  }

  asio::io_context& ioc_;
  Deadline deadline_;
  Stream stream_;
  // What the parser has not taken yet: a head, or a chunk line or trailer
  // in the body. Bounded, so that one without end fails the read instead of
  // growing until the deadline.
  beast::flat_buffer buffer_{kHeadLimit + kReadChunk};
};

std::unique_ptr<Connection> makePlainConnection(asio::io_context& ioc, Deadline deadline);

// The TLS set-up lives in a translation unit of its own: a plain exchange
// never makes a TLS context.
using TlsContext = std::shared_ptr<ssl_ctx_st>;

// A client context that verifies peers against the system's trusted
// certificates (see trust_store.h: SSL_CERT_FILE and SSL_CERT_DIR apply),
// with OpenSSL started without its configuration file, and the TLS settings
// of the file OPENSSL_CONF names applied. Loading the bundle is part of the
// exchange: past `deadline` it fails with kTimeLimitExceeded.
base::Result<TlsContext> makeTlsContext(Deadline deadline);

// The OpenSSL configuration file whose TLS settings makeTlsContext applies:
// what OPENSSL_CONF names, or "" when it is unset or empty.
std::string_view tlsConfigurationFile();

// A connection that does TLS with `host` as server name and checks the
// peer's certificate against it (a DNS name or an IP address text). With a
// `tunnel` authority ("host:port") the endpoints it opens are a proxy's:
// the proxy is first asked to CONNECT to that authority, and only a 2xx
// answer, with nothing after its head, leads on to the handshake.
base::Result<std::unique_ptr<Connection>> makeTlsConnection(asio::io_context& ioc,
                                                            Deadline deadline,
                                                            const TlsContext& context,
                                                            const std::string& host,
                                                            const std::string& tunnel);

}  // namespace httpclient::detail
