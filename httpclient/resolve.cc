#include "httpclient/resolve.h"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/asio/ip/address.hpp>

namespace httpclient::detail {
namespace {

// What the lookup thread and the waiting exchange share; whichever lets go
// last frees it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int status = 0;
  addrinfo* addresses = nullptr;

  ~Lookup() {
    if (addresses != nullptr) freeaddrinfo(addresses);
  }
};

void runLookup(const std::shared_ptr<Lookup>& lookup, const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  int status = getaddrinfo(host.c_str(), nullptr, &hints, &addresses);
  std::lock_guard lock(lookup->mutex);
  lookup->status = status;
  lookup->addresses = addresses;
  lookup->finished = true;
  lookup->done.notify_all();
}

Endpoints endpointsOf(const addrinfo* addresses, unsigned short port) {
  Endpoints endpoints;
  for (const addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    asio::ip::tcp::endpoint endpoint;
    if (a->ai_addrlen > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), a->ai_addr, a->ai_addrlen);
    endpoint.resize(a->ai_addrlen);
    endpoint.port(port);
    endpoints.push_back(endpoint);
  }
  return endpoints;
}

base::Result<Endpoints> lookUp(const std::string& host, unsigned short port, Deadline deadline) {
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread(runLookup, lookup, host).detach();
  } catch (const std::system_error& e) {
    return base::Error{"cannot start the lookup of " + host + ": " + e.what()};
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) {
    return base::Error{"lookup of " + host + ": time limit exceeded"};
  }
  if (lookup->status != 0) {
    return base::Error{"lookup of " + host + ": " + gai_strerror(lookup->status)};
  }
  return endpointsOf(lookup->addresses, port);
}

}  // namespace

base::Result<Endpoints> resolveHost(const std::string& host, unsigned short port,
                                    Deadline deadline) {
  error_code ec;
  asio::ip::address address = asio::ip::make_address(host, ec);
  if (!ec) return Endpoints{asio::ip::tcp::endpoint(address, port)};
  return lookUp(host, port, deadline);
}

}  // namespace httpclient::detail
