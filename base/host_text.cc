#include "base/host_text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>

namespace base {
namespace {

constexpr std::size_t kMaxNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isNameCharacter(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), isDigit);
}

// Calls `visit` with each part of `text` between dots, empty ones included.
template <class Visit>
void forEachPart(std::string_view text, Visit visit) {
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    visit(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

// Leading zeros are refused: the resolver would read such a part as octal.
bool isIpv4Part(std::string_view part) {
  if (part.empty() || part.size() > 3 || !allDigits(part)) return false;
  if (part.size() > 1 && part[0] == '0') return false;
  return std::stoi(std::string(part)) <= 255;
}

bool isIpv4Address(std::string_view text) {
  int parts = 0;
  bool partsFit = true;
  forEachPart(text, [&](std::string_view part) {
    ++parts;
    partsFit = partsFit && isIpv4Part(part);
  });
  return parts == 4 && partsFit;
}

// An IPv6 address in its text forms, without brackets and without a zone.
bool isIpv6Address(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;  // inet_pton would stop there
  in6_addr address;
  return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

bool isBracketedIpv6Address(std::string_view text) {
  return text.size() > 2 && text.front() == '[' && text.back() == ']' &&
         isIpv6Address(text.substr(1, text.size() - 2));
}

}  // namespace

bool isDnsName(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text.size() > kMaxNameLength) return false;
  bool labelsFit = true;
  std::string_view last;
  forEachPart(text, [&](std::string_view label) {
    labelsFit = labelsFit && !label.empty() && label.size() <= kMaxLabelLength &&
                std::all_of(label.begin(), label.end(), isNameCharacter);
    last = label;
  });
  return labelsFit && !allDigits(last);
}

Result<std::string> hostForUrl(std::string_view host) {
  if (isDnsName(host) || isIpv4Address(host) || isBracketedIpv6Address(host)) {
    return std::string(host);
  }
  if (isIpv6Address(host)) {
    // Appended piece by piece: g++ 12 at -O3 takes "[" + host for an overlapping copy.
    std::string bracketed = "[";
    bracketed.append(host).append("]");
    return bracketed;
  }
  return Error{"not a host name or address: " + std::string(host)};
}

}  // namespace base
