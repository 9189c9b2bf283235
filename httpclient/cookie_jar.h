// An in-memory cookie store by RFC 6265, without a public-suffix list.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace httpclient {

class CookieJar {
 public:
  using Clock = std::chrono::system_clock;

  // Stores the cookies of the Set-Cookie field values `setCookies` received
  // in the response to `url` (an absolute http or https URL), by RFC 6265
  // section 5.3: host-only and domain cookies, default path, Secure,
  // HttpOnly, Max-Age and Expires. A value that does not parse is ignored.
  void store(std::string_view url, std::span<const std::string> setCookies,
             Clock::time_point now = Clock::now());

  // Returns the Cookie field value for a request to `url` (RFC 6265
  // section 5.4), or "" when no stored cookie matches. The port plays no
  // part; expired cookies are left out.
  std::string cookieHeader(std::string_view url, Clock::time_point now = Clock::now()) const;

 private:
  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    std::optional<Clock::time_point> expires;  // unset: a session cookie
    bool hostOnly = true;
    bool secure = false;
  };
  std::vector<Cookie> cookies_;
};

}  // namespace httpclient
