// Turning a host into addresses to connect to, on the exchange's own event
// loop and within its time.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "httpclient/exchange_step.h"

namespace httpclient::detail {

// Where c-ares reads the name servers and the hosts file, and the random
// bytes its query ids are drawn from.
inline constexpr std::string_view kResolvConf = "/etc/resolv.conf";
inline constexpr std::string_view kHostsFile = "/etc/hosts";
inline constexpr std::string_view kRandomSource = "/dev/urandom";

// Where names are looked up. The defaults are the system's: the servers of
// /etc/resolv.conf and the file /etc/hosts. Tests point both elsewhere.
struct LookupSources {
  // DNS servers as "address:port", separated by commas, in place of those
  // of /etc/resolv.conf; empty: those of /etc/resolv.conf.
  std::string servers;
  // true: the hosts file is the one the CARES_HOSTS environment variable
  // names instead of /etc/hosts.
  bool hostsFileFromEnvironment = false;
};

// Returns the addresses of `host` (a DNS name, or an IPv4 or IPv6 address
// text without brackets) with `port`:
// - an address text as it stands, looked up nowhere;
// - for "localhost" and names under ".localhost" (any letter case, one
//   final dot allowed) 127.0.0.1 and ::1, looked up nowhere either;
// - for any other name, the addresses of its hosts file entry, else those
//   the DNS gives (A and AAAA). No other source is asked: no NSS module,
//   no mDNS, no directory service, no name service cache, no HOSTALIASES
//   file.
// A look-up runs on `ioc`, which must have no other work pending, and ends
// with an error at `deadline` if no answer came by then.
base::Result<Endpoints> resolveHost(asio::io_context& ioc, const std::string& host,
                                    unsigned short port, Deadline deadline,
                                    const LookupSources& sources = {});

}  // namespace httpclient::detail
