// The device's current-readings document as a check needs it: plain value
// records holding the device's name, how many sensors it lists, the one
// sensor at the selected position and the readings a value query can ask
// for. Nothing else of a document is kept, so what a check holds does not
// grow with the number of sensors a device lists.
//
// Field names follow the device's own vocabulary. A reading belongs to a
// sensor when its sensor id equals the sensor's ID byte for byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tevra {

// How much of a device text is kept: what a check's line shows of it.
inline constexpr std::size_t kKeptTextBytes = 256;

// One sensor's description, from the attributes of a "sensor" element.
struct Sensor {
  std::string ID;  // "id": readings refer to it
  // "name": display name, also the performance label; its first
  // kKeptTextBytes, as for ValueText
  std::string Name;
  std::string Unit;       // "unit": its first kKeptTextBytes, as for ValueText
  double UpperLimit = 0;  // "uplim": the device's stored upper limit
  double LowerLimit = 0;  // "lolim": the device's stored lower limit
};

// The sensor list: how many "sensor" children it had, and the one at the
// selected position, if the list reached it.
struct Sensors {
  std::size_t Count = 0;
  std::optional<tevra::Sensor> Sensor;
};

// One reading, from the attributes of an "entry" element.
struct Entry {
  double Value = 0;       // "value"
  bool HasValue = false;  // "value" was read as a number; else Value is 0
  // "value" as sent when it is no number, its first kKeptTextBytes at
  // most (fewer where the cut would split a UTF-8 character); none when
  // the entry has no "value".
  std::optional<std::string> ValueText;
};

// The readings of one record that value queries can ask for: per sensor
// id, the last entry added. Until the selected sensor is known (a document
// may send its data before its sensor list) every sensor id's is kept,
// packed; focused on a sensor id, only that id's and the empty id's (what
// the query for a sensor that was not found asks for).
class Readings {
 public:
  Readings() = default;
  explicit Readings(std::string focus) : focus_(std::move(focus)) {}

  // Returns true iff an entry for `sensorid` would be kept.
  bool keeps(std::string_view sensorid) const {
    return !focus_ || sensorid.empty() || sensorid == *focus_;
  }

  // Adds the entry for `sensorid`; returns false, adding nothing, when the
  // readings would then hold more than `maxBytes`.
  bool add(std::string_view sensorid, const Entry& entry, std::size_t maxBytes);

  // Returns the last entry added for `sensorid`, or nothing when none was.
  // When focused, only the focus and the empty id are known.
  std::optional<Entry> find(std::string_view sensorid) const;

  // The memory the readings take beside their own size.
  std::size_t heldBytes() const { return packedBytes_ + (focus_ ? focus_->capacity() : 0); }

 private:
  std::optional<std::string> focus_;
  std::optional<Entry> ofFocus_;
  std::optional<Entry> ofEmptyId_;
  // Unfocused: every entry added, packed in a few bytes beside its id and
  // value text; an entry for the same id as the one before replaces it. In blocks that never move,
  // so that growing costs no copy and no more than it keeps.
  std::vector<std::string> packed_;
  std::size_t packedBytes_ = 0;  // the blocks' capacity
  std::size_t lastStart_ = 0;    // where the last block's last entry starts
};

// The data records: whether one was read whole, and what value queries
// need of the first one.
struct Data {
  bool HasRecord = false;
  Readings Record;
};

// What a check needs of the whole document.
struct TevraData {
  std::string Hostname;    // "hostname": the device's own name, its first kKeptTextBytes
  tevra::Sensors Sensors;  // "sensors"
  tevra::Data Data;        // "data"
};

}  // namespace tevra
