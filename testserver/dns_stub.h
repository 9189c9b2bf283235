// A DNS server on the IPv4 loopback for resolver tests, so that no test's
// name look-up ever leaves the machine.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testserver {

// A name the stub knows, with its addresses as texts.
struct DnsHost {
  std::string name;  // compared without regard to letter case
  std::vector<std::string> ipv4;
  std::vector<std::string> ipv6;
};

class DnsStub {
 public:
  enum class Mode {
    kAnswer,  // A and AAAA questions from the table; NXDOMAIN for unknown names
    kSilent,  // read every question, answer none
  };

  // Starts serving at once over UDP, on a thread of its own. A known name
  // with no address of the asked type gets an answer without records.
  explicit DnsStub(std::vector<DnsHost> hosts, Mode mode = Mode::kAnswer);
  ~DnsStub();
  DnsStub(const DnsStub&) = delete;
  DnsStub& operator=(const DnsStub&) = delete;

  // The server's address as "127.0.0.1:port".
  std::string server() const;
  // The names asked for so far, in order, as asked.
  std::vector<std::string> questions() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testserver
