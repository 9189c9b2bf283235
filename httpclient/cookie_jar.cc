#include "httpclient/cookie_jar.h"

#include <algorithm>
#include <array>
#include <boost/url.hpp>

#include "base/text.h"

namespace httpclient {

using Clock = CookieJar::Clock;

// A hostile device must not make the store grow without bound.
constexpr std::size_t kMaxSetCookieBytes = 4096;
constexpr std::ptrdiff_t kMaxCookiesPerDomain = 50;
constexpr std::size_t kMaxCookies = 3000;

namespace {

// Set-Cookie's white space: spaces and tabs.
std::string_view trimWhitespace(std::string_view text) {
  return base::trimmed(text, " \t");
}

// Control characters in a name or value would corrupt the Cookie field of
// later requests.
bool hasControlCharacter(std::string_view text) {
  return std::ranges::any_of(text,
                             [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// Returns true iff `text` has "//" right after its first colon, as every
// http or https URL with a host does.
bool hasAuthorityAfterScheme(std::string_view text) {
  const auto colon = text.find(':');
  return colon != std::string_view::npos && text.substr(colon + 1).starts_with("//");
}

std::string canonicalHost(const boost::urls::url_view& url) {
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4:
      return url.host_ipv4_address().to_string();
    case boost::urls::host_type::ipv6:
      return url.host_ipv6_address().to_string();
    default:
      return base::asciiLower(url.host_address());
  }
}

// RFC 6265 section 5.1.4: the directory of the request path.
std::string defaultPath(std::string_view requestPath) {
  const auto lastSlash = requestPath.rfind('/');
  if (lastSlash == 0 || lastSlash == std::string_view::npos) return "/";
  return std::string(requestPath.substr(0, lastSlash));
}

// RFC 6265 section 5.1.4.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (!requestPath.starts_with(cookiePath)) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
         requestPath[cookiePath.size()] == '/';
}

// Instants past the clock's range are clamped to its ends.
Clock::time_point clampToClock(std::chrono::sys_seconds instant) {
  const auto earliest =
      std::chrono::time_point_cast<std::chrono::seconds>(Clock::time_point::min());
  const auto latest = std::chrono::time_point_cast<std::chrono::seconds>(Clock::time_point::max());
  if (instant <= earliest) return Clock::time_point::min();
  if (instant >= latest) return Clock::time_point::max();
  return std::chrono::time_point_cast<Clock::duration>(instant);
}

// The cookie-date algorithm of RFC 6265 section 5.1.1.
class CookieDate {
 public:
  // Returns the instant `text` names, or nothing when it names none.
  static std::optional<Clock::time_point> parse(std::string_view text) {
    CookieDate date;
    date.readTokens(text);
    return date.instant();
  }

 private:
  static bool isDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) ||
           (c >= 0x5b && c <= 0x60) || (c >= 0x7b && c <= 0x7e);
  }

  // Consumes the digits at the start of `text` iff there are `least` to
  // `most` of them, and returns their value.
  static std::optional<int> readDigits(std::string_view& text, std::size_t least,
                                       std::size_t most) {
    std::size_t count = 0;
    while (count < text.size() && text[count] >= '0' && text[count] <= '9') ++count;
    if (count < least || count > most) return std::nullopt;
    int value = 0;
    for (char digit : text.substr(0, count)) value = value * 10 + (digit - '0');
    text.remove_prefix(count);
    return value;
  }

  static std::optional<int> leadingNumber(std::string_view token, std::size_t least,
                                          std::size_t most) {
    return readDigits(token, least, most);
  }

  static bool readColon(std::string_view& text) {
    if (!text.starts_with(':')) return false;
    text.remove_prefix(1);
    return true;
  }

  static std::optional<std::chrono::seconds> readTime(std::string_view token) {
    const auto hour = readDigits(token, 1, 2);
    if (!hour || !readColon(token)) return std::nullopt;
    const auto minute = readDigits(token, 1, 2);
    if (!minute || !readColon(token)) return std::nullopt;
    const auto second = readDigits(token, 1, 2);
    if (!second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    return std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second);
  }

  static std::optional<unsigned> readMonth(std::string_view token) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3) return std::nullopt;
    for (unsigned month = 0; month < kMonths.size(); ++month) {
      if (base::equalsIgnoringCase(token.substr(0, 3), kMonths[month])) return month + 1;
    }
    return std::nullopt;
  }

  // Each token fills the first of time, day, month and year that is still
  // missing and that it fits.
  void readToken(std::string_view token) {
    if (!time_ && (time_ = readTime(token))) return;
    if (!day_ && (day_ = leadingNumber(token, 1, 2))) return;
    if (!month_ && (month_ = readMonth(token))) return;
    if (!year_) year_ = leadingNumber(token, 2, 4);
  }

  void readTokens(std::string_view text) {
    while (!text.empty()) {
      const auto end = std::ranges::find_if(text, [](unsigned char c) { return isDelimiter(c); });
      const auto length = static_cast<std::size_t>(end - text.begin());
      if (length > 0) readToken(text.substr(0, length));
      text.remove_prefix(std::min(length + 1, text.size()));
    }
  }

  std::optional<Clock::time_point> instant() const {
    if (!time_ || !day_ || !month_ || !year_) return std::nullopt;
    int year = *year_;
    if (year >= 70 && year <= 99) year += 1900;
    if (year <= 69) year += 2000;
    if (year < 1601) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(*month_),
                                           std::chrono::day(static_cast<unsigned>(*day_))};
    if (!date.ok()) return std::nullopt;  // also rejects days 0 and past the month's end
    return clampToClock(std::chrono::sys_days(date) + *time_);
  }

  std::optional<std::chrono::seconds> time_;
  std::optional<int> day_;
  std::optional<unsigned> month_;
  std::optional<int> year_;
};

// RFC 6265 section 5.2.2: the expiry of a Max-Age value, or nothing when
// the value is malformed. Zero and below expire the cookie at once.
std::optional<Clock::time_point> maxAgeExpiry(std::string_view text, Clock::time_point now) {
  const bool negative = text.starts_with('-');
  const auto digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (negative || digits.find_first_not_of('0') == std::string_view::npos) {
    return Clock::time_point::min();
  }
  // Past this many seconds every Max-Age lies beyond the clock's range.
  constexpr std::int64_t kLongest = 1'000'000'000'000;
  std::int64_t seconds = 0;
  for (char digit : digits) seconds = std::min(seconds * 10 + (digit - '0'), kLongest);
  return clampToClock(std::chrono::time_point_cast<std::chrono::seconds>(now) +
                      std::chrono::seconds(seconds));
}

// A Set-Cookie value taken apart by RFC 6265 section 5.2, before the
// request URL fills in what it leaves open.
struct SetCookie {
  std::string_view name;
  std::string_view value;
  std::string domain;     // empty: host-only
  std::string_view path;  // empty: the default path
  std::optional<Clock::time_point> maxAge;
  std::optional<Clock::time_point> expires;
  bool secure = false;

  // Takes in one attribute; unknown ones and malformed values are ignored.
  void applyAttribute(std::string_view attributeName, std::string_view attributeValue,
                      Clock::time_point now) {
    if (base::equalsIgnoringCase(attributeName, "expires")) {
      if (auto instant = CookieDate::parse(attributeValue)) expires = instant;
    } else if (base::equalsIgnoringCase(attributeName, "max-age")) {
      if (auto instant = maxAgeExpiry(attributeValue, now)) maxAge = instant;
    } else if (base::equalsIgnoringCase(attributeName, "domain")) {
      if (attributeValue.empty()) return;
      // "Domain=." leaves an empty domain: a host-only cookie.
      if (attributeValue.starts_with('.')) attributeValue.remove_prefix(1);
      domain = base::asciiLower(attributeValue);
    } else if (base::equalsIgnoringCase(attributeName, "path")) {
      path = attributeValue.starts_with('/') ? attributeValue : std::string_view();
    } else if (base::equalsIgnoringCase(attributeName, "secure")) {
      secure = true;
    }
  }

  void applyAttributes(std::string_view attributes, Clock::time_point now) {
    while (!attributes.empty()) {
      const auto end = std::min(attributes.find(';'), attributes.size());
      const auto attribute = attributes.substr(0, end);
      const auto equals = std::min(attribute.find('='), attribute.size());
      applyAttribute(trimWhitespace(attribute.substr(0, equals)),
                     trimWhitespace(attribute.substr(std::min(equals + 1, attribute.size()))), now);
      attributes.remove_prefix(std::min(end + 1, attributes.size()));
    }
  }

  static std::optional<SetCookie> parse(std::string_view text, Clock::time_point now) {
    const auto semicolon = std::min(text.find(';'), text.size());
    const auto pair = text.substr(0, semicolon);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    SetCookie cookie;
    cookie.name = trimWhitespace(pair.substr(0, equals));
    cookie.value = trimWhitespace(pair.substr(equals + 1));
    if (cookie.name.empty() || hasControlCharacter(cookie.name) ||
        hasControlCharacter(cookie.value)) {
      return std::nullopt;
    }
    cookie.applyAttributes(text.substr(semicolon), now);
    return cookie;
  }
};

}  // namespace

struct CookieJar::Target {
  std::string host;  // lower case; IP addresses in their canonical text
  bool hostIsAddress = false;
  bool secure = false;  // https
  std::string path;     // as sent, never empty

  // Returns the target of `url`, or nothing unless it is an http or https
  // URL with a host.
  static std::optional<Target> parse(std::string_view url) {
    // Boost.URL 1.81 fails an assertion, instead of rejecting the text, when
    // a character no path may start with follows the scheme ("a:]", boostorg/url
    // issue 665).
    if (!hasAuthorityAfterScheme(url)) return std::nullopt;
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    const auto scheme = parsed->scheme_id();
    if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) {
      return std::nullopt;
    }
    Target target{canonicalHost(*parsed), parsed->host_type() != boost::urls::host_type::name,
                  scheme == boost::urls::scheme::https, std::string(parsed->encoded_path())};
    if (target.host.empty()) return std::nullopt;
    if (target.path.empty()) target.path.push_back('/');
    return target;
  }

  // Returns true iff the host domain-matches `domain` (RFC 6265 section
  // 5.1.3); an IP address matches only itself.
  bool domainMatches(std::string_view domain) const {
    const std::string_view name = host;
    if (name == domain) return true;
    return !hostIsAddress && name.size() > domain.size() && name.ends_with(domain) &&
           name[name.size() - domain.size() - 1] == '.';
  }
};

bool CookieJar::Cookie::olderThan(const Cookie& other) const {
  return created != other.created ? created < other.created : arrival < other.arrival;
}

bool CookieJar::Cookie::sentTo(const Target& target, Clock::time_point now) const {
  const bool hostMatches = hostOnly ? target.host == domain : target.domainMatches(domain);
  return hostMatches && pathMatches(target.path, path) && (!secure || target.secure) &&
         !expiredAt(now);
}

std::optional<CookieJar::Cookie> CookieJar::makeCookie(const Target& target,
                                                       std::string_view setCookie,
                                                       Clock::time_point now) {
  if (setCookie.size() > kMaxSetCookieBytes) return std::nullopt;
  const auto parsed = SetCookie::parse(setCookie, now);
  if (!parsed) return std::nullopt;
  Cookie cookie;
  cookie.name = parsed->name;
  cookie.value = parsed->value;
  const bool hasDomain = !parsed->domain.empty();
  if (hasDomain && !target.domainMatches(parsed->domain)) return std::nullopt;
  cookie.domain = hasDomain ? parsed->domain : target.host;
  cookie.hostOnly = !hasDomain;
  cookie.path = parsed->path.empty() ? defaultPath(target.path) : std::string(parsed->path);
  cookie.expires = parsed->maxAge ? parsed->maxAge : parsed->expires;
  cookie.secure = parsed->secure;
  cookie.created = now;
  return cookie;
}

void CookieJar::insert(Cookie cookie, Clock::time_point now) {
  const auto old = std::ranges::find_if(cookies_, [&](const Cookie& stored) {
    return stored.name == cookie.name && stored.domain == cookie.domain &&
           stored.path == cookie.path;
  });
  if (old != cookies_.end()) {
    // A replaced cookie keeps its place in the Cookie field.
    cookie.created = old->created;
    cookie.arrival = old->arrival;
    cookies_.erase(old);
  } else {
    cookie.arrival = arrivals_++;
  }
  // An expired cookie only deletes the one it replaces.
  if (cookie.expiredAt(now)) return;
  const std::string domain = cookie.domain;
  cookies_.push_back(std::move(cookie));
  enforceLimits(domain);
}

template <class Predicate>
void CookieJar::eraseOldest(Predicate matches) {
  auto oldest = cookies_.end();
  for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
    if (matches(*it) && (oldest == cookies_.end() || it->olderThan(*oldest))) oldest = it;
  }
  if (oldest != cookies_.end()) cookies_.erase(oldest);
}

void CookieJar::enforceLimits(const std::string& domain) {
  const auto inDomain = [&](const Cookie& cookie) { return cookie.domain == domain; };
  if (std::ranges::count_if(cookies_, inDomain) > kMaxCookiesPerDomain) eraseOldest(inDomain);
  if (cookies_.size() > kMaxCookies) eraseOldest([](const Cookie&) { return true; });
}

void CookieJar::store(std::string_view url, std::span<const std::string> setCookies,
                      Clock::time_point now) {
  std::erase_if(cookies_, [&](const Cookie& cookie) { return cookie.expiredAt(now); });
  // Most answers set none: the URL is not even parsed then.
  if (setCookies.empty()) return;
  const auto target = Target::parse(url);
  if (!target) return;
  for (const auto& setCookie : setCookies) {
    if (auto cookie = makeCookie(*target, setCookie, now)) insert(std::move(*cookie), now);
  }
}

std::string CookieJar::cookieHeader(std::string_view url, Clock::time_point now) const {
  if (cookies_.empty()) return "";
  const auto target = Target::parse(url);
  if (!target) return "";
  std::vector<const Cookie*> sent;
  for (const auto& cookie : cookies_) {
    if (cookie.sentTo(*target, now)) sent.push_back(&cookie);
  }
  // Longer paths first, then the earlier created (RFC 6265 section 5.4).
  std::ranges::sort(sent, [](const Cookie* a, const Cookie* b) {
    return a->path.size() != b->path.size() ? a->path.size() > b->path.size() : a->olderThan(*b);
  });
  std::string header;
  for (const Cookie* cookie : sent) {
    if (!header.empty()) header += "; ";
    header += cookie->name + "=" + cookie->value;
  }
  return header;
}

}  // namespace httpclient
