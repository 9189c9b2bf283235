// An in-memory cookie store by RFC 6265, without a public-suffix list.
#pragma once

#include <chrono>
#include <cstdint>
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
  // HttpOnly, Max-Age and Expires. A value that does not parse, or that is
  // longer than 4096 bytes, is ignored. The store keeps at most 50 cookies
  // per domain and 3000 in all: expired cookies go first, then the oldest.
  void store(std::string_view url, std::span<const std::string> setCookies,
             Clock::time_point now = Clock::now());

  // Returns the Cookie field value for a request to `url` (RFC 6265
  // section 5.4), or "" when no stored cookie matches. The port plays no
  // part; expired cookies are left out.
  std::string cookieHeader(std::string_view url, Clock::time_point now = Clock::now()) const;

 private:
  struct Target;  // the parts of a request URL that cookies depend on

  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    std::optional<Clock::time_point> expires;  // unset: a session cookie
    bool hostOnly = true;
    bool secure = false;
    Clock::time_point created;
    std::uint64_t arrival = 0;  // breaks ties between equal creation times

    // Returns true iff the cookie is expired at `now`.
    bool expiredAt(Clock::time_point now) const { return expires && *expires <= now; }
    // Returns true iff the cookie was created before `other`.
    bool olderThan(const Cookie& other) const;
    // Returns true iff the cookie goes with a request to `target` at `now`.
    bool sentTo(const Target& target, Clock::time_point now) const;
  };

  // Returns the cookie that `setCookie` sets in a response from `target`,
  // or nothing when the value is malformed, too large or not the host's to set.
  static std::optional<Cookie> makeCookie(const Target& target, std::string_view setCookie,
                                          Clock::time_point now);
  // Stores `cookie` in place of one with the same name, domain and path.
  void insert(Cookie cookie, Clock::time_point now);
  // Evicts the oldest cookies of a domain, then overall, past the limits.
  void enforceLimits(const std::string& domain);
  template <class Predicate>
  void eraseOldest(Predicate matches);

  std::vector<Cookie> cookies_;
  std::uint64_t arrivals_ = 0;
};

}  // namespace httpclient
