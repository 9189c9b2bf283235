// A small HTTP client for tests of the test server and of the servers built
// on it: raw Beast, so that it sees exactly what the server sends.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace testserver::testclient {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Far longer than any exchange here needs; only a broken server reaches it.
inline constexpr auto kPatience = 3s;

inline Request getRequest(std::string_view target) {
  Request request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  return request;
}

// A client over a plain or TLS stream whose every operation ends within its
// patience: each call runs one asynchronous operation to completion.
template <class Stream>
class BasicClient {
 public:
  template <class... StreamArguments>
  explicit BasicClient(StreamArguments&&... arguments)
      : stream_(io_, std::forward<StreamArguments>(arguments)...) {}

  beast::tcp_stream& tcp() { return beast::get_lowest_layer(stream_); }
  Stream& stream() { return stream_; }
  // How the last operation ended.
  beast::error_code error() const { return error_; }

  bool connect(unsigned short port, std::string_view address = "127.0.0.1") {
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    return run([&](auto done) { tcp().async_connect(endpoint, done); });
  }

  bool send(Request request) {
    request.prepare_payload();
    return run([&](auto done) { http::async_write(stream_, request, done); });
  }

  bool sendBytes(std::string_view bytes) {
    return run([&](auto done) { asio::async_write(stream_, asio::buffer(bytes), done); });
  }

  std::optional<Response> receive(std::chrono::milliseconds patience = kPatience) {
    Response response;
    if (!run([&](auto done) { http::async_read(stream_, buffer_, response, done); }, patience)) {
      return std::nullopt;
    }
    return response;
  }

  // Reads until the server ends the connection; error() tells how it did.
  std::string receiveAll() {
    std::string received;
    auto sink = asio::dynamic_buffer(received);
    run([&](auto done) { asio::async_read(stream_, sink, done); });
    return received;
  }

  // Returns the number of reads it took to fill `bytes` bytes.
  int countReads(std::size_t bytes) {
    std::string received(bytes, '\0');
    int reads = 0;
    for (std::size_t filled = 0; filled < bytes; ++reads) {
      std::size_t got = 0;
      auto into = asio::buffer(received.data() + filled, bytes - filled);
      if (!run([&](auto done) {
            stream_.async_read_some(into, [&got, done](beast::error_code e, std::size_t n) {
              got = n;
              done(e, n);
            });
          })) {
        break;
      }
      filled += got;
    }
    return reads;
  }

  // Runs the operation that `start` begins, handing it a completion handler.
  template <class Start>
  bool run(Start start, std::chrono::milliseconds patience = kPatience) {
    tcp().expires_after(patience);
    error_ = {};
    start([this](beast::error_code e, auto&&...) { error_ = e; });
    io_.restart();
    io_.run();
    return !error_;
  }

 private:
  asio::io_context io_;
  Stream stream_;
  beast::flat_buffer buffer_;
  beast::error_code error_;
};

using Client = BasicClient<beast::tcp_stream>;

// One GET to `server` (anything with a port()) on a connection of its own.
template <class Server>
std::optional<Response> get(const Server& server, std::string_view target) {
  Client client;
  if (!client.connect(server.port()) || !client.send(getRequest(target))) return std::nullopt;
  return client.receive();
}

}  // namespace testserver::testclient
