#include "httpclient/resolve.h"

#include <ares.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "httpclient/host_file.h"
#include "httpclient/loopback.h"

namespace httpclient::detail {
namespace {

// The most of the resolver's configuration and the hosts file a look-up
// accepts: a hosts file of hundreds of megabytes is not one.
// c-ares opens both by their paths, blocking, for each look-up: they are
// checked just before.
constexpr std::size_t kResolvConfLimit = 1 << 20;
constexpr std::size_t kHostsFileLimit = 16 << 20;

// The hosts file a look-up with `sources` reads, as c-ares picks it.
std::string hostsFileOf(const LookupSources& sources) {
  const char* fromEnvironment =
      sources.hostsFileFromEnvironment ? std::getenv("CARES_HOSTS") : nullptr;
  return fromEnvironment != nullptr ? fromEnvironment : std::string(kHostsFile);
}

Endpoints loopbackEndpoints(unsigned short port) {
  return {asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port),
          asio::ip::tcp::endpoint(asio::ip::address_v6::loopback(), port)};
}

Endpoints endpointsOf(const ares_addrinfo_node* nodes, unsigned short port) {
  Endpoints endpoints;
  for (const ares_addrinfo_node* node = nodes; node != nullptr; node = node->ai_next) {
    asio::ip::tcp::endpoint endpoint;
    if (node->ai_addrlen > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), node->ai_addr, node->ai_addrlen);
    endpoint.resize(node->ai_addrlen);
    endpoint.port(port);
    endpoints.push_back(endpoint);
  }
  return endpoints;
}

// One look-up of one name by c-ares, driven by the exchange's io_context:
// c-ares tells which of its sockets to watch, the context waits on them and
// on c-ares' own retry time, and the query is cancelled at the deadline.
// No thread of its own; every socket stays c-ares' to open and close.
class AresLookup {
 public:
  AresLookup(asio::io_context& ioc, Deadline deadline)
      : ioc_(ioc), deadline_(deadline), retry_(ioc) {}
  ~AresLookup();
  AresLookup(const AresLookup&) = delete;
  AresLookup& operator=(const AresLookup&) = delete;

  // Makes the channel: hosts file, then DNS, with the servers of `sources`
  // if it names any.
  base::Status open(const LookupSources& sources);
  // Looks `host` up and runs the context until the answer, an error or the
  // deadline.
  base::Result<Endpoints> lookUp(const std::string& host, unsigned short port,
                                 const LookupSources& sources);

 private:
  struct Watch {
    Watch(asio::io_context& ioc, int fd) : fd(fd), descriptor(ioc, fd) {}
    int fd;
    asio::posix::stream_descriptor descriptor;
    bool readable = false;
    bool writable = false;
    bool readWaiting = false;
    bool writeWaiting = false;
  };

  static void onSocketState(void* self, ares_socket_t fd, int readable, int writable);
  static void onAnswer(void* self, int status, int timeouts, ares_addrinfo* result);
  void watch(int fd, bool readable, bool writable);
  void arm(const std::shared_ptr<Watch>& watch);
  void process(int readFd, int writeFd);
  void scheduleRetry();
  void finish();

  asio::io_context& ioc_;
  ares_channel channel_ = nullptr;
  std::map<int, std::shared_ptr<Watch>> watches_;
  Deadline deadline_;
  asio::steady_timer retry_;
  bool done_ = false;
  std::function<void(error_code)> answered_;  // the running step's handler
  int status_ = ARES_SUCCESS;
  ares_addrinfo* result_ = nullptr;
};

AresLookup::~AresLookup() {
  if (result_ != nullptr) ares_freeaddrinfo(result_);
  // Closes c-ares' sockets, each reported through onSocketState first.
  if (channel_ != nullptr) ares_destroy(channel_);
  for (auto& [fd, watch] : watches_) watch->descriptor.release();
}

base::Status AresLookup::open(const LookupSources& sources) {
  static const int libraryStatus = ares_library_init(ARES_LIB_INIT_ALL);
  if (libraryStatus != ARES_SUCCESS) return base::Error{ares_strerror(libraryStatus)};
  if (base::Status usable = checkHostFile(std::string(kResolvConf), kResolvConfLimit);
      !usable.ok()) {
    return usable;
  }
  ares_options options{};
  options.sock_state_cb = &AresLookup::onSocketState;
  options.sock_state_cb_data = this;
  char lookups[] = "fb";  // the hosts file, then the DNS, whatever nsswitch.conf says
  options.lookups = lookups;
  // No HOSTALIASES file: the environment names it, and a device that
  // redirects to a dotless name would make the look-up read it.
  options.flags = ARES_FLAG_NOALIASES;
  int status = ares_init_options(&channel_, &options,
                                 ARES_OPT_SOCK_STATE_CB | ARES_OPT_LOOKUPS | ARES_OPT_FLAGS);
  if (status == ARES_SUCCESS && !sources.servers.empty()) {
    status = ares_set_servers_ports_csv(channel_, sources.servers.c_str());
  }
  if (status != ARES_SUCCESS) return base::Error{ares_strerror(status)};
  return {};
}

base::Result<Endpoints> AresLookup::lookUp(const std::string& host, unsigned short port,
                                           const LookupSources& sources) {
  const std::string what = "lookup of " + host + ": ";
  const base::Error timeUp{what + std::string(kTimeLimitExceeded)};
  if (std::chrono::steady_clock::now() >= deadline_) return timeUp;
  base::Status usable = checkHostFile(hostsFileOf(sources), kHostsFileLimit);
  if (!usable.ok()) return base::Error{what + usable.message()};
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = sources.hostsFileFromEnvironment ? ARES_AI_ENVHOSTS : 0;
  const error_code ec = runUntil(
      ioc_, deadline_,
      [&](auto handler) {
        answered_ = std::move(handler);
        // No service name: c-ares would look that up through NSS.
        ares_getaddrinfo(channel_, host.c_str(), nullptr, &hints, &AresLookup::onAnswer, this);
        if (!done_) scheduleRetry();
      },
      [this] { ares_cancel(channel_); });  // answers with ARES_ECANCELLED
  if (ec == beast::error::timeout) return timeUp;
  if (status_ != ARES_SUCCESS) return base::Error{what + ares_strerror(status_)};
  Endpoints endpoints = endpointsOf(result_ != nullptr ? result_->nodes : nullptr, port);
  if (endpoints.empty()) return base::Error{what + "no address"};
  return endpoints;
}

void AresLookup::onSocketState(void* self, ares_socket_t fd, int readable, int writable) {
  static_cast<AresLookup*>(self)->watch(fd, readable != 0, writable != 0);
}

void AresLookup::onAnswer(void* self, int status, int, ares_addrinfo* result) {
  auto* lookup = static_cast<AresLookup*>(self);
  lookup->status_ = status;
  lookup->result_ = result;
  lookup->finish();
}

void AresLookup::watch(int fd, bool readable, bool writable) {
  auto found = watches_.find(fd);
  if (!readable && !writable) {
    if (found == watches_.end()) return;
    // c-ares closes the socket itself; its waits end as aborted.
    found->second->descriptor.release();
    watches_.erase(found);
    return;
  }
  if (found == watches_.end()) {
    found = watches_.emplace(fd, std::make_shared<Watch>(ioc_, fd)).first;
  }
  found->second->readable = readable;
  found->second->writable = writable;
  if (!done_) arm(found->second);
}

// Waits for each readiness c-ares asked for that is not waited for yet. Each
// wait is set before control goes back to the event loop, so no readiness
// that comes in between can be missed.
void AresLookup::arm(const std::shared_ptr<Watch>& watch) {
  if (watch->readable && !watch->readWaiting) {
    watch->readWaiting = true;
    watch->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                 [this, watch](error_code ec) {
                                   watch->readWaiting = false;
                                   if (!ec && !done_) process(watch->fd, ARES_SOCKET_BAD);
                                 });
  }
  if (watch->writable && !watch->writeWaiting) {
    watch->writeWaiting = true;
    watch->descriptor.async_wait(asio::posix::descriptor_base::wait_write,
                                 [this, watch](error_code ec) {
                                   watch->writeWaiting = false;
                                   if (!ec && !done_) process(ARES_SOCKET_BAD, watch->fd);
                                 });
  }
}

void AresLookup::process(int readFd, int writeFd) {
  ares_process_fd(channel_, readFd, writeFd);
  if (done_) return;
  for (auto& [fd, watch] : watches_) arm(watch);
  scheduleRetry();
}

// Wakes c-ares when its next query times out, to retry or give up.
void AresLookup::scheduleRetry() {
  timeval wait{};
  if (ares_timeout(channel_, nullptr, &wait) == nullptr) {
    retry_.cancel();
    return;
  }
  retry_.expires_after(std::chrono::seconds(wait.tv_sec) + std::chrono::microseconds(wait.tv_usec));
  retry_.async_wait([this](error_code ec) {
    if (!ec && !done_) process(ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  });
}

// Ends every wait, so that the context's run returns, and tells the step.
void AresLookup::finish() {
  done_ = true;
  retry_.cancel();
  for (auto& [fd, watch] : watches_) watch->descriptor.cancel();
  // Once: an answer that c-ares gives as the channel is destroyed comes
  // after the step.
  if (answered_) std::exchange(answered_, nullptr)({});
}

}  // namespace

base::Result<Endpoints> resolveHost(asio::io_context& ioc, const std::string& host,
                                    unsigned short port, Deadline deadline,
                                    const LookupSources& sources) {
  error_code ec;
  asio::ip::address address = asio::ip::make_address(host, ec);
  if (!ec) return Endpoints{asio::ip::tcp::endpoint(address, port)};
  if (isLocalhostName(host)) return loopbackEndpoints(port);
  AresLookup lookup(ioc, deadline);
  if (base::Status opened = lookup.open(sources); !opened.ok()) {
    return base::Error{"cannot start the lookup of " + host + ": " + opened.message()};
  }
  return lookup.lookUp(host, port, sources);
}

}  // namespace httpclient::detail
