/*
 * Keeps a document's readings in one of two ways. With focus_ set, only the latest entry for the
 * focused id and the latest for the empty id are kept. Otherwise entries are packed into blocks
 * reserved 64 KiB at a time, or larger for a larger entry, and reserved capacity is counted
 * against maxBytes. find walks every block in order and keeps the last match, so a later entry for
 * an id wins in both modes.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tevra/document.h"

namespace tevra {
namespace {

// An entry packed: its id's length and the id, a byte of flags, the value
// when it is a number, the value text's length and the text when there is
// one. Lengths take seven bits a byte, so ids of real devices take one.
constexpr std::uint8_t kHasValue = 1;
constexpr std::uint8_t kHasText = 2;

// For example, lengths up to 127 take 1 byte, 128 takes 2 and 16384 takes 3.
std::size_t lengthBytes(std::size_t length) {
  std::size_t bytes = 1;
  for (; length >= 0x80; length >>= 7) ++bytes;
  return bytes;
}

void appendLength(std::string& out, std::size_t length) {
  // Low seven bits come first, and a set high bit means more follow: 300 is written as 0xAC 0x02.
  for (; length >= 0x80; length >>= 7) out += static_cast<char>(0x80 | (length & 0x7F));
  out += static_cast<char>(length);
}

std::size_t readLength(const std::string& in, std::size_t& at) {
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return length;
  }
}

void appendText(std::string& out, std::string_view text) {
  appendLength(out, text.size());
  out.append(text);
}

std::string_view readText(const std::string& in, std::size_t& at) {
  const std::size_t size = readLength(in, at);
  std::string_view text(in.data() + at, size);
  at += size;
  return text;
}

std::size_t packedSize(std::string_view sensorid, const Entry& entry) {
  std::size_t size = lengthBytes(sensorid.size()) + sensorid.size() + 1;
  // The value is copied raw, sizeof Value bytes in the host's byte order.
  if (entry.HasValue) size += sizeof entry.Value;
  if (entry.ValueText) size += lengthBytes(entry.ValueText->size()) + entry.ValueText->size();
  return size;
}

// Writes exactly packedSize bytes; add reserves room by that size.
void appendEntry(std::string& out, std::string_view sensorid, const Entry& entry) {
  appendText(out, sensorid);
  out += static_cast<char>((entry.HasValue ? kHasValue : 0) | (entry.ValueText ? kHasText : 0));
  if (entry.HasValue) {
    char value[sizeof entry.Value];
    std::memcpy(value, &entry.Value, sizeof value);
    out.append(value, sizeof value);
  }
  if (entry.ValueText) appendText(out, *entry.ValueText);
}

Entry readEntry(const std::string& in, std::size_t& at) {
  Entry entry;
  const auto flags = static_cast<std::uint8_t>(in[at++]);
  if ((flags & kHasValue) != 0) {
    entry.HasValue = true;
    std::memcpy(&entry.Value, in.data() + at, sizeof entry.Value);
    at += sizeof entry.Value;
  }
  // readText returns a view into the block, so the text is copied out.
  if ((flags & kHasText) != 0) entry.ValueText = std::string(readText(in, at));
  return entry;
}

}  // namespace

bool Readings::add(std::string_view sensorid, const Entry& entry, std::size_t maxBytes) {
  if (focus_) {
    if (sensorid == *focus_) ofFocus_ = entry;
    if (sensorid.empty()) ofEmptyId_ = entry;
    return true;
  }
  constexpr std::size_t kBlock = 64 * 1024;
  const std::size_t size = packedSize(sensorid, entry);
  // A run of entries for one sensor id, such as a flood of "<entry/>",
  // takes the room of one.
  std::size_t at = lastStart_;
  // When the block's last entry has the same id, the block is cut back to that entry's start so
  // the new one replaces it. Only the most recent entry is compared, so alternating ids each take
  // room.
  if (!packed_.empty() && readText(packed_.back(), at) == sensorid) {
    packed_.back().resize(lastStart_);
  }
  if (packed_.empty() || packed_.back().capacity() - packed_.back().size() < size) {
    const std::size_t block = std::max(kBlock, size);
    // Written as a subtraction so that packedBytes_ + block cannot wrap.
    if (block > maxBytes || packedBytes_ > maxBytes - block) return false;
    packed_.emplace_back().reserve(block);
    // Counts capacity rather than `block`, since reserve may give more.
    packedBytes_ += packed_.back().capacity();
  }
  std::string& out = packed_.back();
  lastStart_ = out.size();
  appendEntry(out, sensorid, entry);
  return true;
}

std::optional<Entry> Readings::find(std::string_view sensorid) const {
  if (focus_) return sensorid.empty() ? ofEmptyId_ : sensorid == *focus_ ? ofFocus_ : std::nullopt;
  std::optional<Entry> found;
  for (const std::string& block : packed_) {
    // The entry is read even when its id does not match, because that moves `at` to the next
    // entry.
    for (std::size_t at = 0; at < block.size();) {
      const bool matches = readText(block, at) == sensorid;
      Entry entry = readEntry(block, at);
      if (matches) found = std::move(entry);
    }
  }
  return found;
}

}  // namespace tevra
