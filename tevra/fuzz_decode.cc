// Feeds arbitrary bodies to the decoder, whole and in small pieces: neither
// may crash, and both must end alike, keeping the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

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

// What a value query can see: the readings for the kept sensor and for the
// empty sensor id.
bool same(const tevra::TevraData& a, const tevra::TevraData& b) {
  const std::string_view id = a.Sensors.Sensor ? std::string_view(a.Sensors.Sensor->ID) : "";
  return a.Hostname == b.Hostname && a.Sensors.Count == b.Sensors.Count &&
         same(a.Sensors.Sensor, b.Sensors.Sensor) && a.Data.HasRecord == b.Data.HasRecord &&
         same(a.Data.Record.find(id), b.Data.Record.find(id)) &&
         same(a.Data.Record.find(""), b.Data.Record.find(""));
}

// Feeds `body` in pieces of 1 to 16 bytes, their lengths taken from the
// body's own bytes so that every input splits its own way.
bool decodeInPieces(std::string_view body, tevra::TevraData& into, std::int64_t position) {
  tevra::DocumentDecoder decoder(into, position);
  for (std::size_t at = 0, i = 0; at < body.size(); ++i) {
    std::size_t length = static_cast<unsigned char>(body[i % body.size()]) % 16 + 1;
    (void)decoder.feed(body.substr(at, length));
    at += length;
  }
  return decoder.finish().ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  for (std::int64_t position : {0, 1}) {
    tevra::TevraData whole;
    bool wholeOk = tevra::decodeDocument(body, whole, position).ok();
    tevra::TevraData pieces;
    bool piecesOk = decodeInPieces(body, pieces, position);
    if (wholeOk != piecesOk || !same(whole, pieces)) __builtin_trap();
  }
  return 0;
}
