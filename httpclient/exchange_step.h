// What the steps of one exchange share, below the connections and the
// resolver alike: the exchange's deadline, the addresses a look-up gives
// and a connection opens, and the one way every step runs on the caller's
// event loop within that deadline. Internal to the HTTP client.
#pragma once

#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>

namespace httpclient::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;
using Deadline = std::chrono::steady_clock::time_point;
using Endpoints = std::vector<asio::ip::tcp::endpoint>;

// How every step that ran past the exchange's deadline is reported.
inline constexpr std::string_view kTimeLimitExceeded = "time limit exceeded";

// Starts one asynchronous operation with `start(handler)` and runs `ioc`
// until it and everything it set off are done, or until `deadline`. Returns
// the operation's error, or beast::error::timeout when the deadline passed
// first: then the operation is not started at all, or `cancel()` ends it and
// its aborted completion is run off. The clock is read before every handler
// the context runs, so a peer whose data is always waiting cannot outrun the
// deadline (a timer armed after it would lose to that data). Every step of
// an exchange runs on the caller's thread this way.
template <class Start, class Cancel>
error_code runUntil(asio::io_context& ioc, Deadline deadline, Start&& start, Cancel&& cancel) {
  if (std::chrono::steady_clock::now() >= deadline) return beast::error::timeout;
  error_code result;
  bool done = false;
  std::forward<Start>(start)([&result, &done](error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  ioc.restart();
  ioc.run_until(deadline);
  const bool timedOut = !done;
  if (timedOut) std::forward<Cancel>(cancel)();
  ioc.restart();
  ioc.run();
  return timedOut ? beast::error::timeout : result;
}

}  // namespace httpclient::detail
