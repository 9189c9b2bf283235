/*
 * Each test drives CookieJar only through store and cookieHeader, with explicit instants so that
 * nothing depends on the wall clock. A case replays the Set-Cookie values of one or more
 * responses, each at its own offset from kStart, and then compares the Cookie field for one
 * request URL at another offset. The table test covers parsing, domains, IP hosts, ports, paths,
 * Secure, Max-Age, Expires, replacement and unusable URLs. The date test checks each Expires text
 * by when its cookie stops being sent. The limit tests number their cookies by second, so the
 * order of age is the order of the numbers.
 */
#include "httpclient/cookie_jar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace httpclient {
namespace {

using namespace std::chrono_literals;
using Clock = CookieJar::Clock;
using std::chrono::seconds;

// The Expires dates in the cases are written relative to this instant: "Mon, 15 Jan 2024 12:01:00
// GMT" lies 60 s after it, which is why those cases ask at 59 s and at 60 s.
const Clock::time_point kStart = std::chrono::sys_days{std::chrono::January / 15 / 2024} + 12h;

// The cookies that one response sets.
struct Response {
  std::string url;
  std::vector<std::string> setCookies;
  // Responses with equal offsets get the same creation time, so their cookies fall back on the
  // order of arrival when the Cookie field is sorted.
  seconds at{0};  // after kStart
};

// One table entry: the responses are stored in the listed order, and then a single request is
// made.
struct Case {
  const char* title;
  std::vector<Response> responses;
  std::string requestUrl;
  std::string cookieHeader;  // expected for requestUrl
  // The cookie jar counts a cookie as expired at the instant it expires, so a Max-Age=60 cookie
  // stored at 0 s still goes out at 59 s but no longer at 60 s.
  seconds at{0};             // after kStart
};

// Returns a case with one response from `url` that sets `setCookie`.
Case one(const char* title, std::string url, std::string setCookie, std::string requestUrl,
         std::string cookieHeader, seconds at = 0s) {
  // The one response is stored at offset 0; `at` delays only the request.
  return {title,
          {{std::move(url), {std::move(setCookie)}}},
          std::move(requestUrl),
          std::move(cookieHeader),
          at};
}

// Each case gets a fresh jar, so no case sees cookies from another; every store call first drops
// the cookies expired at its own instant.
std::string headerAfter(const Case& c) {
  CookieJar jar;
  for (const auto& response : c.responses) {
    jar.store(response.url, response.setCookies, kStart + response.at);
  }
  return jar.cookieHeader(c.requestUrl, kStart + c.at);
}

// A parent host and one of its subdomains, used to tell host-only cookies from domain cookies.
const std::string kHost = "http://example.com/";
const std::string kWww = "http://www.example.com/";

TEST(CookieJar, StoresAndSendsByRfc6265) {
  // The expected strings also pin down the order of the Cookie field: longer paths first, then
  // creation time, then arrival.
  const std::vector<Case> cases = {
      // Parsing the name and value.
      one("plain", kHost, "a=1", kHost, "a=1"),
      one("whitespace around name and value", kHost, " a = 1 ;Path=/", kHost, "a=1"),
      one("empty value", kHost, "a=", kHost, "a="),
      one("value with equals signs", kHost, "a=b=c", kHost, "a=b=c"),
      one("quotes kept", kHost, "a=\"x y\"", kHost, "a=\"x y\""),
      one("unknown attributes ignored", kHost, "a=1; SameSite=Lax; Foo", kHost, "a=1"),
      one("HttpOnly accepted", kHost, "a=1; HttpOnly", kHost, "a=1"),
      one("no equals sign", kHost, "a", kHost, ""),
      one("equals sign only in attributes", kHost, "a; Path=/", kHost, ""),
      one("empty name", kHost, " =1", kHost, ""),
      one("empty value string", kHost, "", kHost, ""),
      one("control character in value", kHost, "a=1\x01", kHost, ""),
      one("control character in name", kHost, "a\rb=1", kHost, ""),
      one("tab inside value kept", kHost, "a=1\t2", kHost, "a=1\t2"),
      {"cookies in order of creation",
       {{kHost, {"b=2"}, 0s}, {kHost, {"a=1"}, 10s}},
       kHost,
       "b=2; a=1",
       10s},
      {"same creation time: order of arrival", {{kHost, {"b=2", "a=1"}}}, kHost, "b=2; a=1"},

      // Host-only and domain cookies.
      one("host-only not sent to a subdomain", kHost, "a=1", kWww, ""),
      one("host-only not sent to the parent", kWww, "a=1", kHost, ""),
      one("host names compare without case", "http://EXAMPLE.com/", "a=1", "http://example.COM/",
          "a=1"),
      one("domain cookie sent to the domain", kWww, "a=1; Domain=example.com", kHost, "a=1"),
      one("domain cookie sent to other subdomains", kWww, "a=1; Domain=example.com",
          "http://x.y.example.com/", "a=1"),
      one("domain leading dot dropped, lower-cased", kWww, "a=1; Domain=.EXAMPLE.Com",
          "http://other.example.com/", "a=1"),
      one("domain cookie not sent on a mere suffix", kHost, "a=1; Domain=example.com",
          "http://notexample.com/", ""),
      one("foreign domain ignored", kWww, "a=1; Domain=other.com", "http://other.com/", ""),
      one("domain below the host ignored", kHost, "a=1; Domain=www.example.com", kWww, ""),
      one("domain suffix without a dot ignored", "http://badexample.com/",
          "a=1; Domain=example.com", kHost, ""),
      one("domain with a trailing dot ignored", kHost, "a=1; Domain=example.com.", kHost, ""),
      one("empty Domain ignored", kWww, "a=1; Domain=example.com; Domain=", kHost, "a=1"),
      one("Domain=. gives a host-only cookie", kWww, "a=1; Domain=.", kWww, "a=1"),
      one("last Domain wins", kWww, "a=1; Domain=other.com; Domain=example.com", kHost, "a=1"),

      // IP addresses.
      one("IP host", "http://127.0.0.1/", "a=1", "http://127.0.0.1/", "a=1"),
      one("IP host not sent to another address", "http://127.0.0.1/", "a=1", "http://127.0.0.2/",
          ""),
      one("IP host with itself as Domain", "http://127.0.0.1/", "a=1; Domain=127.0.0.1",
          "http://127.0.0.1/", "a=1"),
      one("IP host cannot set a domain suffix", "http://127.0.0.1/", "a=1; Domain=0.0.1",
          "http://127.0.0.1/", ""),
      one("domain suffix of a name never matches an IP", "http://x.0.0.1/", "a=1; Domain=0.0.1",
          "http://10.0.0.1/", ""),
      one("IPv6 host in canonical form", "http://[::1]:8080/", "a=1", "http://[0:0::1]/", "a=1"),
      one("IPv6 host not sent to a name", "http://[::1]/", "a=1", "http://localhost/", ""),

      // Ports play no part.
      one("other port", "http://example.com:8080/", "a=1", "http://example.com:9090/", "a=1"),
      one("default port to explicit port", kHost, "a=1", "https://example.com:4443/", "a=1"),
      one("IP with ports", "http://127.0.0.1:1234/login.cgi", "a=1",
          "http://127.0.0.1:5678/tpl/document.cgi?tpl/j/current.tpl&format=xml", "a=1"),

      // Paths.
      one("default path: directory of the request", "http://h/dir/page", "a=1", "http://h/dir/x",
          "a=1"),
      one("default path: the directory itself", "http://h/dir/page", "a=1", "http://h/dir", "a=1"),
      one("default path: not above the directory", "http://h/dir/page", "a=1", "http://h/other",
          ""),
      one("default path: not a longer name", "http://h/dir/page", "a=1", "http://h/directory", ""),
      one("default path of a top-level page is /", "http://h/page", "a=1", "http://h/x/y", "a=1"),
      one("default path of an empty path is /", "http://h", "a=1", "http://h/x", "a=1"),
      one("empty request path is /", "http://h/", "a=1", "http://h", "a=1"),
      one("default path ignores the query", "http://h/dir/page?x=/y/z", "a=1", "http://h/dir/q",
          "a=1"),
      one("default path ignores the query, outside", "http://h/dir/page?x=/y/z", "a=1", "http://h/",
          ""),
      one("Path matches itself", kHost, "a=1; Path=/docs", "http://example.com/docs", "a=1"),
      one("Path matches below it", kHost, "a=1; Path=/docs", "http://example.com/docs/a", "a=1"),
      one("Path with slash matches below it", kHost, "a=1; Path=/docs/",
          "http://example.com/docs/a", "a=1"),
      one("Path with slash does not match without", kHost, "a=1; Path=/docs/",
          "http://example.com/docs", ""),
      one("Path does not match a longer name", kHost, "a=1; Path=/docs", "http://example.com/docsx",
          ""),
      one("Path does not match above it", kHost, "a=1; Path=/docs", kHost, ""),
      one("Path is case-sensitive", kHost, "a=1; Path=/Docs", "http://example.com/docs", ""),
      one("Path without a slash: default path", "http://h/dir/page", "a=1; Path=docs", "http://h/",
          ""),
      one("Path without a slash: default path matches", "http://h/dir/page", "a=1; Path=docs",
          "http://h/dir/x", "a=1"),
      one("empty Path: default path", "http://h/dir/page", "a=1; Path=", "http://h/", ""),
      one("later bad Path replaces a good one", "http://h/dir/page", "a=1; Path=/; Path=x",
          "http://h/", ""),
      {"longer paths first",
       {{kHost, {"a=1; Path=/", "b=2; Path=/x/y", "c=3; Path=/x"}}},
       "http://example.com/x/y/z",
       "b=2; c=3; a=1"},

      // Secure.
      one("Secure sent over https", "https://example.com/", "a=1; Secure", "https://example.com/",
          "a=1"),
      one("Secure not sent over http", "https://example.com/", "a=1; Secure", kHost, ""),
      one("Secure with a value still Secure", "https://example.com/", "a=1; secure=no", kHost, ""),
      one("Secure set over http, sent over https", kHost, "a=1; SECURE", "https://example.com/",
          "a=1"),
      one("plain cookie sent over https", kHost, "a=1", "https://example.com/", "a=1"),

      // Max-Age.
      one("Max-Age before expiry", kHost, "a=1; Max-Age=60", kHost, "a=1", 59s),
      one("Max-Age at expiry", kHost, "a=1; Max-Age=60", kHost, "", 60s),
      one("Max-Age name without case", kHost, "a=1; MAX-AGE=60", kHost, "", 60s),
      one("Max-Age with leading zeros", kHost, "a=1; Max-Age=0060", kHost, "a=1", 59s),
      one("Max-Age=0 expires at once", kHost, "a=1; Max-Age=0", kHost, ""),
      one("negative Max-Age expires at once", kHost, "a=1; Max-Age=-5", kHost, ""),
      one("huge Max-Age does not overflow", kHost, "a=1; Max-Age=99999999999999999999999", kHost,
          "a=1", seconds(3'000'000'000)),
      one("malformed Max-Age ignored: letters", kHost, "a=1; Max-Age=abc", kHost, "a=1", 1000h),
      one("malformed Max-Age ignored: trailing", kHost, "a=1; Max-Age=1x", kHost, "a=1", 1000h),
      one("malformed Max-Age ignored: plus", kHost, "a=1; Max-Age=+1", kHost, "a=1", 1000h),
      one("malformed Max-Age ignored: minus only", kHost, "a=1; Max-Age=-", kHost, "a=1", 1000h),
      one("malformed Max-Age ignored: empty", kHost, "a=1; Max-Age=", kHost, "a=1", 1000h),
      one("last valid Max-Age wins", kHost, "a=1; Max-Age=10; Max-Age=100; Max-Age=x", kHost, "a=1",
          50s),
      one("Max-Age over a later Expires", kHost,
          "a=1; Max-Age=60; Expires=Fri, 31 Dec 2100 00:00:00 GMT", kHost, "", 60s),
      one("Max-Age over an earlier past Expires", kHost,
          "a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60", kHost, "a=1", 30s),
      one("malformed Max-Age leaves Expires", kHost,
          "a=1; Max-Age=soon; Expires=Mon, 15 Jan 2024 12:01:00 GMT", kHost, "", 60s),

      // Expires.
      one("Expires before expiry", kHost, "a=1; Expires=Mon, 15 Jan 2024 12:01:00 GMT", kHost,
          "a=1", 59s),
      one("Expires at expiry", kHost, "a=1; Expires=Mon, 15 Jan 2024 12:01:00 GMT", kHost, "", 60s),
      one("Expires in the past", kHost, "a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", kHost, ""),
      one("Expires in 1601 is a date, long past", kHost,
          "a=1; Expires=Mon, 01 Jan 1601 00:00:00 GMT", kHost, ""),
      one("Expires before 1601 is no date: session cookie", kHost,
          "a=1; Expires=Sun, 31 Dec 1600 23:59:59 GMT", kHost, "a=1", 1000h),
      one("Expires past the clock's range", kHost, "a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT",
          kHost, "a=1", 1000h),
      one("malformed Expires: session cookie", kHost, "a=1; Expires=tomorrow", kHost, "a=1", 1000h),

      // Replacement and deletion.
      {"same name, domain and path replaced",
       {{kHost, {"a=1"}}, {kHost, {"a=2"}, 5s}},
       kHost,
       "a=2",
       5s},
      {"replacement keeps the creation time",
       {{kHost, {"a=1"}}, {kHost, {"b=2"}, 1s}, {kHost, {"a=3"}, 2s}},
       kHost,
       "a=3; b=2",
       2s},
      {"replacement in the same second keeps the place",
       {{kHost, {"a=1", "b=2"}}, {kHost, {"a=3"}}},
       kHost,
       "a=3; b=2"},
      {"default path / is the same path as Path=/",
       {{"http://h/page", {"a=1"}}, {"http://h/", {"a=2; Path=/"}}},
       "http://h/",
       "a=2"},
      {"host-only replaced by a domain cookie of the same domain",
       {{kHost, {"a=1"}}, {kHost, {"a=2; Domain=example.com"}}},
       kHost,
       "a=2"},
      {"same name on other paths kept",
       {{kHost, {"a=1; Path=/"}}, {kHost, {"a=2; Path=/x"}}},
       "http://example.com/x",
       "a=2; a=1"},
      {"same name on other hosts kept", {{kHost, {"a=1"}}, {kWww, {"a=2"}}}, kHost, "a=1"},
      {"Max-Age=0 deletes",
       {{kHost, {"a=1", "b=2"}}, {kHost, {"a=; Max-Age=0"}, 1s}},
       kHost,
       "b=2",
       1s},
      {"past Expires deletes",
       {{kHost, {"a=1"}}, {kHost, {"a=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}, 1s}},
       kHost,
       "",
       1s},
      {"deletion needs the same path",
       {{kHost, {"a=1; Path=/x"}}, {kHost, {"a=; Max-Age=0"}, 1s}},
       "http://example.com/x",
       "a=1",
       1s},
      {"deletion needs the same domain",
       {{kWww, {"a=1; Domain=example.com"}}, {kWww, {"a=; Max-Age=0"}, 1s}},
       kWww,
       "a=1",
       1s},
      {"cookie from a log-in goes to the same host on any port",
       {{"http://127.0.0.1:8081/login.cgi", {"session=abc; Path=/"}},
        {"http://127.0.0.1/", {"session=abc; Path=/"}}},
       "http://127.0.0.1:9/tpl/document.cgi?tpl/j/current.tpl&format=xml",
       "session=abc"},

      // URLs that cookies cannot go with.
      one("response URL not a URL", "not a url", "a=1", kHost, ""),
      one("response URL without a host", "http:///x", "a=1", "http:///x", ""),
      one("response URL of another scheme", "ftp://example.com/", "a=1", kHost, ""),
      one("request URL of another scheme", kHost, "a=1", "ftp://example.com/", ""),
      one("request URL not a URL", kHost, "a=1", "example.com", ""),
      one("response URL with a bad character after the scheme", "http:]", "a=1", "http:]", ""),
      one("request URL with a bad character after the scheme", kHost, "a=1", "http:[", ""),
  };
  // The title goes with each failure, and EXPECT lets every case run even after an earlier one
  // fails.
  for (const auto& c : cases) {
    EXPECT_EQ(headerAfter(c), c.cookieHeader) << c.title;
  }
}

// Each entry is an Expires text and the instant it must name; an unset instant means the attribute
// is ignored and the cookie stays a session cookie.
struct DateCase {
  const char* expires;
  std::optional<std::chrono::sys_seconds> instant;  // unset: no date
};

// Returns true iff a cookie stored with `expires` just before `instant`
// lives until just before it and not at it.
testing::AssertionResult expiresAt(std::string_view expires, Clock::time_point instant) {
  // The cookie is stored one second before `instant`, so a correctly parsed date leaves it live at
  // store time. The jar then must send it at that second and drop it exactly at `instant`; for the
  // first case that means stored at 08:49:36 and gone at 08:49:37.
  CookieJar jar;
  const std::vector<std::string> setCookie = {"a=1; Expires=" + std::string(expires)};
  jar.store(kHost, setCookie, instant - 1s);
  const auto before = jar.cookieHeader(kHost, instant - 1s);
  const auto at = jar.cookieHeader(kHost, instant);
  if (before == "a=1" && at.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "before: \"" << before << "\", at: \"" << at << "\"";
}

// Returns true iff `expires` leaves a session cookie.
bool isNoDate(std::string_view expires) {
  // A session cookie is still sent a hundred years after kStart. A date that parsed would have
  // expired long before then in the dated cases, or at once if it lay in the past, and in both
  // cases the Cookie field would be empty.
  CookieJar jar;
  const std::vector<std::string> setCookie = {"a=1; Expires=" + std::string(expires)};
  jar.store(kHost, setCookie, kStart);
  return jar.cookieHeader(kHost, kStart + 24h * 365 * 100) == "a=1";
}

TEST(CookieJar, ReadsExpiresByTheCookieDateAlgorithm) {
  using namespace std::chrono;
  // Each of the several formats below must name this same instant.
  const sys_seconds sunday = sys_days{November / 6 / 1994} + 8h + 49min + 37s;
  // The cookie-date reading yields these results: the year 0094 is read as 94 and becomes 1994, 70
  // becomes 1970 and 69 becomes 2069. In "1994 Nov 6" the token 1994 is too long to be a day and
  // becomes the year, and 6 then fills the day. "6th" yields day 6 because only its leading digits
  // count, and "NOVEMBER" matches on its first three letters. In "1:2:3 1 jan 2030" the time comes
  // first, and then the first number fills the day.
  const std::vector<DateCase> cases = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", sunday},
      {"Sunday, 06-Nov-94 08:49:37 GMT", sunday},
      {"Sun Nov  6 08:49:37 1994", sunday},
      {"Sun, 06-Nov-1994 08:49:37 GMT", sunday},
      {"06 nov 1994 08:49:37", sunday},
      {"6 NOVEMBER 1994 8:49:37", sunday},
      {"1994 Nov 6 08:49:37", sunday},
      {"06/Nov/1994 08:49:37 +0200", sunday},  // the zone is not read
      {"6th Nov 1994 08:49:37GMT", sunday},
      {"\t06=Nov[1994]{08:49:37}", sunday},             // delimiters of every range
      {"Sun, 06 Nov 1994 08:49:37 GMT 12 34", sunday},  // later tokens ignored
      {"06 Nov 0094 08:49:37", sunday},
      {"06 Nov 70 08:49:37", sys_days{November / 6 / 1970} + 8h + 49min + 37s},
      {"06 Nov 99 08:49:37", sys_days{November / 6 / 1999} + 8h + 49min + 37s},
      {"06 Nov 00 08:49:37", sys_days{November / 6 / 2000} + 8h + 49min + 37s},
      {"06 Nov 69 08:49:37", sys_days{November / 6 / 2069} + 8h + 49min + 37s},
      {"29 Feb 2024 23:59:59", sys_days{February / 29 / 2024} + 23h + 59min + 59s},
      {"1:2:3 1 jan 2030", sys_days{January / 1 / 2030} + 1h + 2min + 3s},
      {"06 Nov 1994", std::nullopt},            // no time
      {"Nov 1994 08:49:37", std::nullopt},      // no day
      {"06 1994 08:49:37", std::nullopt},       // no month
      {"06 Nov 08:49:37", std::nullopt},        // no year
      {"06 Xyz 1994 08:49:37", std::nullopt},   // no month
      {"06 Nov 19940 08:49:37", std::nullopt},  // year of five digits
      {"006 Nov 1994 08:49:37", std::nullopt},  // day of three digits
      {"32 Nov 1994 08:49:37", std::nullopt},   // day past 31
      {"00 Nov 1994 08:49:37", std::nullopt},   // day 0
      {"31 Nov 1994 08:49:37", std::nullopt},   // no such date
      {"29 Feb 2023 08:49:37", std::nullopt},   // no such date
      {"06 Nov 1994 24:00:00", std::nullopt},   // hour past 23
      {"06 Nov 1994 23:60:00", std::nullopt},   // minute past 59
      {"06 Nov 1994 23:59:60", std::nullopt},   // second past 59
      {"06 Nov 1994 123:00:00", std::nullopt},  // hour of three digits
      {"06 Nov 1600 08:49:37", std::nullopt},   // before 1601
      {"", std::nullopt},
  };
  // The dated cases check the exact expiry instant; the rest check that no date was taken.
  for (const auto& c : cases) {
    if (c.instant) {
      EXPECT_TRUE(expiresAt(c.expires, *c.instant)) << c.expires;
    } else {
      EXPECT_TRUE(isNoDate(c.expires)) << c.expires;
    }
  }
}

// The names are c0, c1, …; `sends` relies on this form.
std::string nameOf(int index) {
  return std::string("c").append(std::to_string(index));
}

// Stores cookie `index` (named nameOf(index)) for `host`, one second after
// the one before.
void storeNumbered(CookieJar& jar, const std::string& host, int index) {
  // A cookie's index is also its offset in seconds, so a higher index is strictly newer and
  // eviction removes the lowest index still stored.
  const std::vector<std::string> setCookie = {nameOf(index) + "=" + std::to_string(index)};
  jar.store("http://" + host + "/", setCookie, kStart + seconds(index));
}

bool sends(const CookieJar& jar, const std::string& host, int index) {
  // Wrapping the field in "; " and ";" makes every cookie appear as "; cN=". For example, "c10=10"
  // becomes "; c10=10;", which holds "; c1" but not "; c1=", so c1 is not reported by mistake.
  const auto header = "; " + jar.cookieHeader("http://" + host + "/", kStart) + ";";
  return header.find("; " + nameOf(index) + "=") != std::string::npos;
}

// A second domain shows that the limit counts cookies per domain.
TEST(CookieJar, KeepsFiftyCookiesPerDomainDroppingTheOldest) {
  CookieJar jar;
  // Storing c50 brings example.com to 51 cookies, one past the limit, so the oldest, c0, is
  // evicted.
  for (int i = 0; i <= 50; ++i) storeNumbered(jar, "example.com", i);
  storeNumbered(jar, "other.com", 51);
  EXPECT_FALSE(sends(jar, "example.com", 0));
  for (int i = 1; i <= 50; ++i) EXPECT_TRUE(sends(jar, "example.com", i)) << i;
  EXPECT_TRUE(sends(jar, "other.com", 51));
}

// Only cookies that add to a domain's count may trigger eviction.
TEST(CookieJar, NeitherReplacedNorExpiredCookiesEvictOthers) {
  CookieJar jar;
  for (int i = 0; i < 50; ++i) storeNumbered(jar, "example.com", i);
  // "c7=again" has the same name, host-only domain and default path "/" as the stored c7, so it
  // replaces it. "gone" with Max-Age=0 is expired at once and never stored, so the count stays at
  // 50.
  const std::vector<std::string> again = {"c7=again", "gone=; Max-Age=0"};
  // Repeating the store a hundred times shows that neither kind of value ever evicts c0, the
  // oldest.
  for (int i = 0; i < 100; ++i) jar.store(kHost, again, kStart + 100s);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(sends(jar, "example.com", i)) << i;
}

TEST(CookieJar, EvictsExpiredCookiesBeforeOldOnes) {
  CookieJar jar;
  // 49 numbered cookies plus the short-lived one fill example.com to exactly 50.
  for (int i = 0; i < 49; ++i) storeNumbered(jar, "example.com", i);
  const std::vector<std::string> shortLived = {"short=1; Max-Age=10"};
  // Stored at 50 s with Max-Age=10, this cookie expires at 60 s.
  jar.store(kHost, shortLived, kStart + 50s);
  // At 100 s the short-lived cookie has expired and makes room.
  storeNumbered(jar, "example.com", 100);
  // The store at 100 s first erases the expired cookie, so c100 makes 50 again and no old cookie
  // is evicted.
  for (int i = 0; i < 49; ++i) EXPECT_TRUE(sends(jar, "example.com", i)) << i;
  EXPECT_TRUE(sends(jar, "example.com", 100));
}

TEST(CookieJar, KeepsThreeThousandCookiesDroppingTheOldest) {
  CookieJar jar;
  // Fifty cookies per host (i / 50 picks the host) keep every domain at the per-domain limit but
  // never past it, so only the overall limit can evict.
  const auto hostOf = [](int index) {
    return std::string("h").append(std::to_string(index / 50)).append(".example");
  };
  // 3001 cookies go in, c3000 alone on h60.example; the last one pushes the total to 3001, and the
  // oldest overall, c0, is evicted.
  for (int i = 0; i <= 3000; ++i) storeNumbered(jar, hostOf(i), i);
  EXPECT_FALSE(sends(jar, hostOf(0), 0));
  EXPECT_TRUE(sends(jar, hostOf(1), 1));
  EXPECT_TRUE(sends(jar, hostOf(2999), 2999));
  EXPECT_TRUE(sends(jar, hostOf(3000), 3000));
}

TEST(CookieJar, IgnoresSetCookieValuesOver4096Bytes) {
  const std::string attributes = "; Path=/";
  // 2 bytes of "a=", 4086 of value and 8 of "; Path=/" make exactly 4096 bytes, the largest size
  // accepted; tooLong is one byte more.
  const std::string fits = "a=" + std::string(4096 - 2 - attributes.size(), 'x') + attributes;
  const std::string tooLong = "b=" + std::string(4097 - 2 - attributes.size(), 'x') + attributes;
  ASSERT_EQ(fits.size(), 4096u);
  CookieJar jar;
  // Both values arrive in one response, so the rejection of one leaves the other stored.
  jar.store(kHost, std::vector<std::string>{fits, tooLong}, kStart);
  // Only the name and value go into the Cookie field, so the expected text is `fits` without its
  // Path attribute.
  EXPECT_EQ(jar.cookieHeader(kHost, kStart), fits.substr(0, fits.size() - attributes.size()));
}

}  // namespace
}  // namespace httpclient
