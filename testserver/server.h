// A scripted test server: a real HTTP(S) server on loopback that answers
// each target with the replies a test gives it, and logs what it was asked.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testserver/test_authority.h"

namespace testserver {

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
    // send `raw` as it stands, then close the TCP connection: over TLS
    // without close_notify, as many embedded TLS stacks end a connection
    kCut,
    // `raw` when set, else the status line and `fields` as they stand (no
    // Content-Length added), then `body` over and over until the client
    // goes away or the server stops; an empty `body` ends the connection
    // after the head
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

// The replies tests ask for, by what they do.

// A normal response: `status`, then `fields` as given, then `body`.
Reply normalReply(unsigned status, std::string body = "", Fields fields = {});
// A normal response with status `status` and the fields `extra`, then
// Location `location`, and no body.
Reply redirectReply(unsigned status, std::string location, Fields extra = {});
// A reply that sends `bytes` as they stand, then closes the connection
// (kRaw), resets it (kReset) or closes it without TLS close_notify (kCut).
Reply rawReply(std::string bytes, Reply::Mode mode = Reply::Mode::kRaw);
// A reply that reads the request and never answers (kNeverAnswer).
Reply silentReply();
// The normal response of status 200 with `fields` and `body`, one byte every
// `interval` (kSlowDrip).
Reply slowDripReply(std::string body, std::chrono::milliseconds interval, Fields fields = {});
// `reply`, sent only after `delay`.
Reply delayedReply(Reply reply, std::chrono::milliseconds delay);
// Status 200 with `fields` as they stand, then `piece` over and over
// (kEndless).
Reply endlessReply(std::string piece, Fields fields);
// `start` as it stands, then `piece` over and over (kEndless).
Reply endlessRawReply(std::string start, std::string piece);

// What the server received.
struct RecordedRequest {
  std::string method;
  std::string target;
  Fields fields;  // in the order received, names as sent
  std::string body;
  // The value of the first field named `name` (any letter case), or "".
  std::string field(std::string_view name) const;
  // The target in origin form (path and query): the target as sent, or its
  // path and query when it came in absolute form, as a client sends it to a
  // proxy ("http://host:81/x?y" gives "/x?y").
  std::string_view originTarget() const;
};

struct Options {
  std::string address = "127.0.0.1";  // or "::1"; loopback only
  unsigned short port = 0;            // 0: an ephemeral port
  std::optional<TlsIdentity> tls;     // set: HTTPS
};

// Answers a request that no script covers. Called on the server's thread.
using Fallback = std::function<Reply(const RecordedRequest&)>;

// The fallback of a server that serves nothing but its scripts: 404.
Reply notFound(const RecordedRequest& request);

class Server {
 public:
  // Starts serving at once, on a thread of its own; throws
  // std::invalid_argument for an address beyond loopback.
  explicit Server(Options options = {}, Fallback fallback = notFound);
  ~Server();  // stops serving and closes every connection
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  unsigned short port() const;

  // Answers requests for `target` with `replies` in order; the last one
  // repeats. Scripts take precedence over the fallback. A request in
  // absolute form, as sent to a proxy ("http://host:port/path"), is answered
  // as if for its path, so the server can stand in for a proxy too.
  void script(std::string target, std::vector<Reply> replies);

  // Every request received so far, in order.
  std::vector<RecordedRequest> requests() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Starts a `S` (a Server, or a server built on one) with `options` on the
// IPv6 loopback address ::1, or returns null where this machine has none.
template <class S = Server>
std::unique_ptr<S> startOnIpv6Loopback(Options options = {}) {
  options.address = "::1";
  try {
    return std::make_unique<S>(std::move(options));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace testserver
