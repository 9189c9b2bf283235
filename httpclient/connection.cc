/*
 * Builds the plain TCP connection: StreamConnection over a beast::tcp_stream whose open only
 * connects, with no TLS step.
 */
#include "httpclient/connection.h"

namespace httpclient::detail {
namespace {

class PlainConnection final : public StreamConnection<beast::tcp_stream> {
 public:
  PlainConnection(asio::io_context& ioc, Deadline deadline)
      : StreamConnection(ioc, deadline, ioc) {}

  error_code open(const Endpoints& endpoints) override { return connectTcp(endpoints); }
};

}  // namespace

std::unique_ptr<Connection> makePlainConnection(asio::io_context& ioc, Deadline deadline) {
  return std::make_unique<PlainConnection>(ioc, deadline);
}

}  // namespace httpclient::detail
