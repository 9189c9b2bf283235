// The device's current-readings document, decoded: plain value records.
//
// Field names follow the device's own vocabulary. A reading belongs to a
// sensor when its Sensorid equals the sensor's ID byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tevra {

// One sensor's description, from the attributes of a "sensor" element.
struct Sensor {
  std::string ID;          // "id": readings refer to it
  std::string Name;        // "name": display name, also the performance label
  std::string Unit;        // "unit"
  std::int64_t Status = 0; // "status": bits 0 to 3 are alarm flags
  double UpperLimit = 0;   // "uplim": the device's stored upper limit
  double LowerLimit = 0;   // "lolim": the device's stored lower limit
};

// The sensor list: one item per "sensor" child, in document order.
struct Sensors {
  std::vector<tevra::Sensor> Sensor;
};

// One reading, from the attributes of an "entry" element.
struct Entry {
  std::string Sensorid;  // "sensorid"
  std::string Name;      // "name"
  double Value = 0;      // "value"
  double Trend = 0;      // "trend"
  bool HasValue = false; // "value" was read as a number; else Value is 0
};

// One set of readings taken together.
struct Record {
  std::string Timestamp;             // child "timestamp"
  std::string Date;                  // child "date"
  std::string Time;                  // child "datetime"
  std::vector<tevra::Entry> Entry;   // one item per "entry" child
};

// The data records: one item per "record" child, in document order.
struct Data {
  std::vector<tevra::Record> Record;
};

// The whole document; fields come from the root element's children.
struct TevraData {
  std::string Version;      // "version"
  std::string Hostname;     // "hostname": the device's own name
  std::string IP;           // "ip"
  std::uint64_t Port = 0;   // "port"
  std::string DateGmt;      // "date_gmt"
  std::string DateLocal;    // "date_local"
  std::string Contact;      // "contact"
  std::string Location;     // "location"
  tevra::Sensors Sensors;   // "sensors"
  tevra::Data Data;         // "data"
};

}  // namespace tevra
