// A simulated device: the test server serving a current-readings document
// and a log-in form, for tests, benchmarks and the demo.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testserver/server.h"

namespace tevrasim {

inline constexpr std::string_view kDocumentTarget =
    "/tpl/document.cgi?tpl/j/current.tpl&format=xml";

// The built-in sample: host name "lab1", sensor 0 Temperature (C, limits 10
// to 35) and sensor 1 Humidity (%, limits 20 to 80); the first record holds
// one entry, for sensor "0", with `temperature` as its value text.
std::string sampleDocument(std::string_view temperature = "21.456");

class Device {
 public:
  // Starts serving at once, on a thread of its own; serves the sample
  // document at kDocumentTarget until told otherwise. Throws
  // std::invalid_argument for an address beyond loopback.
  explicit Device(testserver::Options options = {});
  ~Device();  // stops serving and closes every connection
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  unsigned short port() const { return server_.port(); }

  // Serves `xml` with status 200 at kDocumentTarget.
  void setDocument(std::string xml);
  // A log-in form handler at /login.cgi: a POST whose form carries this
  // user and password is answered 302 to "/" with Set-Cookie `setCookie`;
  // any other is answered 403.
  void acceptLogin(std::string user, std::string password, std::string setCookie);

  // As testserver::Server::script: scripts take precedence over the
  // document and the log-in handler.
  void script(std::string target, std::vector<testserver::Reply> replies) {
    server_.script(std::move(target), std::move(replies));
  }
  // Every request received so far, in order.
  std::vector<testserver::RecordedRequest> requests() const { return server_.requests(); }

 private:
  class Pages;
  // Declared first so that the server, whose thread reads the pages, stops
  // before they go.
  std::unique_ptr<Pages> pages_;
  testserver::Server server_;
};

}  // namespace tevrasim
