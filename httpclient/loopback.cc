/*
 * Decides whether a host text means this machine: parsable IP addresses are judged as addresses,
 * and any other text by the localhost name rules.
 */
#include "httpclient/loopback.h"

#include <string>

#include <boost/asio/ip/address.hpp>

#include "base/text.h"

namespace httpclient::detail {

bool isLocalhostName(std::string_view name) {
  // Only one final dot is dropped, so "localhost.." fails both tests below.
  if (name.ends_with('.')) name.remove_suffix(1);
  const std::string lower = base::asciiLower(name);
  return lower == "localhost" || lower.ends_with(".localhost");
}

bool isLoopback(std::string_view host) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return isLocalhostName(host);
  if (address.is_v4()) return address.to_v4().is_loopback();
  const auto v6 = address.to_v6();
  // Asio counts only ::1; an IPv4-mapped 127.x.y.z reaches the same loopback.
  if (v6.is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).is_loopback();
  }
  return v6.is_loopback();
}

}  // namespace httpclient::detail
