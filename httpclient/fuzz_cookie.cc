// Feeds arbitrary URLs and Set-Cookie values to the cookie store.
//
// Input: the response URL on the first line, the request URL on the second,
// then one Set-Cookie value per line.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "httpclient/cookie_jar.h"

namespace {

std::string_view takeLine(std::string_view& input) {
  const auto end = std::min(input.find('\n'), input.size());
  const auto line = input.substr(0, end);
  input.remove_prefix(std::min(end + 1, input.size()));
  return line;
}

// The Cookie field goes into a request: a control character would corrupt it.
bool fitsInField(std::string_view header) {
  for (unsigned char c : header) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto responseUrl = takeLine(input);
  const auto requestUrl = takeLine(input);
  std::vector<std::string> setCookies;
  while (!input.empty()) setCookies.emplace_back(takeLine(input));

  // A fixed time, so that every run of an input behaves alike.
  const auto now = httpclient::CookieJar::Clock::time_point(std::chrono::seconds(1'700'000'000));
  httpclient::CookieJar jar;
  jar.store(responseUrl, setCookies, now);
  if (!fitsInField(jar.cookieHeader(requestUrl, now))) std::abort();
  jar.store(requestUrl, setCookies, now + std::chrono::hours(1));
  if (!fitsInField(jar.cookieHeader(responseUrl, now + std::chrono::hours(1)))) std::abort();
  return 0;
}
