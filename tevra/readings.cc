#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tevra/document.h"

namespace tevra {
namespace {

template <class T>
void appendRaw(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T readRaw(const std::string& in, std::size_t& at) {
  T value;
  std::memcpy(&value, in.data() + at, sizeof value);
  at += sizeof value;
  return value;
}

// Texts are kept within a document body's length, far below 4 GiB.
void appendText(std::string& out, std::string_view text) {
  appendRaw(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

std::string_view readText(const std::string& in, std::size_t& at) {
  const auto size = readRaw<std::uint32_t>(in, at);
  std::string_view text(in.data() + at, size);
  at += size;
  return text;
}

}  // namespace

bool Readings::add(std::string_view sensorid, const Entry& entry, std::size_t maxBytes) {
  if (focus_) {
    if (sensorid == *focus_) ofFocus_ = entry;
    if (sensorid.empty()) ofEmptyId_ = entry;
    return true;
  }
  constexpr std::size_t kBlock = 64 * 1024;
  const std::string_view text = entry.ValueText ? std::string_view(*entry.ValueText) : "";
  const std::size_t size = 2 * sizeof(std::uint32_t) + sensorid.size() + sizeof entry.Value +
                           sizeof(std::uint8_t) + text.size();
  // A run of entries for one sensor id, such as a flood of "<entry/>",
  // takes the room of one.
  std::size_t at = lastStart_;
  if (!packed_.empty() && readText(packed_.back(), at) == sensorid) {
    packed_.back().resize(lastStart_);
  }
  if (packed_.empty() || packed_.back().capacity() - packed_.back().size() < size) {
    const std::size_t block = std::max(kBlock, size);
    if (block > maxBytes || packedBytes_ > maxBytes - block) return false;
    packed_.emplace_back().reserve(block);
    packedBytes_ += packed_.back().capacity();
  }
  std::string& out = packed_.back();
  lastStart_ = out.size();
  appendText(out, sensorid);
  appendRaw(out, entry.Value);
  const std::uint8_t flags = (entry.HasValue ? 1 : 0) | (entry.ValueText ? 2 : 0);
  appendRaw(out, flags);
  appendText(out, text);
  return true;
}

std::optional<Entry> Readings::find(std::string_view sensorid) const {
  if (focus_) return sensorid.empty() ? ofEmptyId_ : sensorid == *focus_ ? ofFocus_ : std::nullopt;
  std::optional<Entry> found;
  for (const std::string& block : packed_) {
    for (std::size_t at = 0; at < block.size();) {
      const bool matches = readText(block, at) == sensorid;
      const auto value = readRaw<double>(block, at);
      const auto flags = readRaw<std::uint8_t>(block, at);
      const std::string_view text = readText(block, at);
      if (!matches) continue;
      found = Entry{value, (flags & 1) != 0, std::nullopt};
      if ((flags & 2) != 0) found->ValueText = std::string(text);
    }
  }
  return found;
}

}  // namespace tevra
