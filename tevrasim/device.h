// A simulated device: a real HTTP(S) server on loopback that serves a
// current-readings document and, for tests, scripted answers.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tevrasim {

inline constexpr std::string_view kDocumentTarget =
    "/tpl/document.cgi?tpl/j/current.tpl&format=xml";

using Fields = std::vector<std::pair<std::string, std::string>>;

// One scripted answer. `delay` passes before any answer, in every mode.
// Normal and slow-drip responses carry Content-Length unless `fields` name
// Content-Length or Transfer-Encoding (then `body` goes out as it stands),
// and the connection stays open for the next request unless the request or
// `fields` say "Connection: close". The other modes end the connection.
struct Reply {
  enum class Mode {
    kNormal,       // status, fields and body, after `delay`
    kNeverAnswer,  // read the request, then hold the connection open, silent
    kSlowDrip,     // the normal response, one byte every `dripInterval`
    kRaw,          // send `raw` as it stands, then close
    kReset,        // send `raw` as it stands, then reset the connection
    // the status line and `fields` as they stand (no Content-Length added),
    // then `body` over and over until the client goes away or the device
    // stops; an empty `body` ends the connection after the head
    kEndless,
  };
  Mode mode = Mode::kNormal;
  unsigned status = 200;
  Fields fields;  // e.g. {"Set-Cookie", "sid=1"}, {"Location", "/x"}
  std::string body;
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds dripInterval{100};
  std::string raw;
};

// What the device received.
struct RecordedRequest {
  std::string method;
  std::string target;
  Fields fields;  // in the order received, names as sent
  std::string body;
  // The value of the first field named `name` (any letter case), or "".
  std::string field(std::string_view name) const;
};

// A certificate and its private key, both PEM.
struct TlsIdentity {
  std::string certificatePem;
  std::string privateKeyPem;
};

// A certificate authority made at test time.
class TestAuthority {
 public:
  TestAuthority();  // a fresh key and self-signed CA certificate
  ~TestAuthority();
  const std::string& certificatePem() const;
  // Issues a server certificate for `host` (a DNS name or an IP address).
  TlsIdentity issue(const std::string& host) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct Options {
  std::string address = "127.0.0.1";  // or "::1"; loopback only
  unsigned short port = 0;            // 0: an ephemeral port
  std::optional<TlsIdentity> tls;     // set: HTTPS
};

// The built-in sample: host name "lab1", sensor 0 Temperature (C, limits 10
// to 35) and sensor 1 Humidity (%, limits 20 to 80); the first record holds
// one entry, for sensor "0", with `temperature` as its value text.
std::string sampleDocument(std::string_view temperature = "21.456");

// A reply that sends `bytes` as they stand, then closes the connection
// (kRaw) or resets it (kReset).
Reply rawReply(std::string bytes, Reply::Mode mode = Reply::Mode::kRaw);

class Device;
// Starts a device on the IPv6 loopback address ::1, or returns null where
// this machine has none.
std::unique_ptr<Device> startOnIpv6Loopback();

class Device {
 public:
  // Starts serving at once, on a thread of its own; serves the sample
  // document at kDocumentTarget until told otherwise.
  explicit Device(Options options = {});
  ~Device();  // stops serving and closes every connection
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  unsigned short port() const;

  // Serves `xml` with status 200 at kDocumentTarget.
  void setDocument(std::string xml);
  // Answers requests for `target` with `replies` in order; the last one
  // repeats. Scripts take precedence over the document. A request in
  // absolute form, as sent to a proxy ("http://host:port/path"), is answered
  // as if for its path, so the device can stand in for a proxy too.
  void script(std::string target, std::vector<Reply> replies);
  // A log-in form handler at /login.cgi: a POST whose form carries this
  // user and password is answered 302 to "/" with Set-Cookie `setCookie`;
  // any other is answered 403.
  void acceptLogin(std::string user, std::string password, std::string setCookie);

  // Every request received so far, in order.
  std::vector<RecordedRequest> requests() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tevrasim
