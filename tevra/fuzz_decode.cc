// Feeds arbitrary bodies to the decoder, whole and in small pieces: neither
// may crash, and both must end alike with the same record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "tevra/decode.h"

namespace {

bool same(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;  // NaN equals NaN here
}

bool same(const tevra::Sensor& a, const tevra::Sensor& b) {
  return a.ID == b.ID && a.Name == b.Name && a.Unit == b.Unit && a.Status == b.Status &&
         same(a.UpperLimit, b.UpperLimit) && same(a.LowerLimit, b.LowerLimit);
}

bool same(const tevra::Entry& a, const tevra::Entry& b) {
  return a.Sensorid == b.Sensorid && a.Name == b.Name && same(a.Value, b.Value) &&
         same(a.Trend, b.Trend);
}

bool same(const tevra::Record& a, const tevra::Record& b);

template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

bool same(const tevra::Record& a, const tevra::Record& b) {
  return a.Timestamp == b.Timestamp && a.Date == b.Date && a.Time == b.Time &&
         same(a.Entry, b.Entry);
}

bool same(const tevra::TevraData& a, const tevra::TevraData& b) {
  return a.Version == b.Version && a.Hostname == b.Hostname && a.IP == b.IP && a.Port == b.Port &&
         a.DateGmt == b.DateGmt && a.DateLocal == b.DateLocal && a.Contact == b.Contact &&
         a.Location == b.Location && same(a.Sensors.Sensor, b.Sensors.Sensor) &&
         same(a.Data.Record, b.Data.Record);
}

// Feeds `body` in pieces of 1 to 16 bytes, their lengths taken from the
// body's own bytes so that every input splits its own way.
bool decodeInPieces(std::string_view body, tevra::TevraData& into) {
  tevra::DocumentDecoder decoder(into);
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
  tevra::TevraData whole;
  bool wholeOk = tevra::decodeDocument(body, whole).ok();
  tevra::TevraData pieces;
  bool piecesOk = decodeInPieces(body, pieces);
  if (wholeOk != piecesOk || !same(whole, pieces)) __builtin_trap();
  return 0;
}
