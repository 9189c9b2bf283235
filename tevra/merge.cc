// How a check's second fetch adds to what its first kept.
#include <cstdint>
#include <utility>

#include "tevra/decode.h"

namespace tevra {

// Asks the next fetch for the held sensor's ID if one was found; otherwise the position is shifted
// past the sensors already counted (position 3 with 2 counted asks for the next list's index 1),
// and is left unset when it is negative or already passed.
Wanted wantedAfter(const TevraData& held, std::int64_t position) {
  Wanted wanted;
  if (held.Sensors.Sensor) {
    wanted.sensorId = held.Sensors.Sensor->ID;
    wanted.heldBytes += held.Sensors.Sensor->ID.capacity();
  } else if (position >= 0 && static_cast<std::uint64_t>(position) >= held.Sensors.Count) {
    wanted.sensorAt = static_cast<std::uint64_t>(position) - held.Sensors.Count;
  }
  wanted.firstRecord = !held.Data.HasRecord;
  wanted.heldBytes += held.Data.Record.heldBytes();
  return wanted;
}

// Sensor counts add up, a sent hostname replaces the held one, and next's sensor and record only
// fill what is still missing.
TevraData merged(TevraData held, DecodedDocument next) {
  if (next.Hostname) held.Hostname = std::move(*next.Hostname);
  held.Sensors.Count += next.SensorCount;
  if (!held.Sensors.Sensor) held.Sensors.Sensor = std::move(next.Sensor);
  if (!held.Data.HasRecord && next.FirstRecord) {
    held.Data = Data{true, std::move(*next.FirstRecord)};
  }
  return held;
}

}  // namespace tevra
