// Feeds arbitrary bodies to the decoder, whole and in small pieces: neither
// may crash, and both must end alike, keeping the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "tevra/decode.h"

namespace {

bool same(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;  // NaN equals NaN here
}

bool same(const std::optional<tevra::Sensor>& a, const std::optional<tevra::Sensor>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->ID == b->ID && a->Name == b->Name && a->Unit == b->Unit &&
         same(a->UpperLimit, b->UpperLimit) && same(a->LowerLimit, b->LowerLimit);
}

bool same(const std::optional<tevra::Entry>& a, const std::optional<tevra::Entry>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return same(a->Value, b->Value) && a->HasValue == b->HasValue && a->ValueText == b->ValueText;
}

bool same(const std::optional<tevra::Readings>& a, const std::optional<tevra::Readings>& b,
          std::string_view id) {
  if (!a || !b) return a.has_value() == b.has_value();
  return same(a->find(id), b->find(id)) && same(a->find(""), b->find(""));
}

// What a value query can see: the readings for the kept sensor and for the
// empty sensor id.
bool same(const tevra::DecodedDocument& a, const tevra::DecodedDocument& b) {
  const std::string_view id = a.Sensor ? std::string_view(a.Sensor->ID) : "";
  return a.Status.ok() == b.Status.ok() && a.Status.message() == b.Status.message() &&
         a.Hostname == b.Hostname && a.SensorCount == b.SensorCount && same(a.Sensor, b.Sensor) &&
         same(a.FirstRecord, b.FirstRecord, id);
}

// Feeds `body` in pieces of 1 to 16 bytes, their lengths taken from the
// body's own bytes so that every input splits its own way.
tevra::DecodedDocument decodeInPieces(std::string_view body, tevra::Wanted wanted) {
  tevra::DocumentDecoder decoder(std::move(wanted));
  for (std::size_t at = 0, i = 0; at < body.size(); ++i) {
    std::size_t length = static_cast<unsigned char>(body[i % body.size()]) % 16 + 1;
    (void)decoder.feed(body.substr(at, length));
    at += length;
  }
  return decoder.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  for (std::int64_t position : {0, 1}) {
    const tevra::Wanted wanted = tevra::wantedAfter(tevra::TevraData{}, position);
    if (!same(tevra::decodeDocument(body, wanted), decodeInPieces(body, wanted))) {
      __builtin_trap();
    }
  }
  return 0;
}
