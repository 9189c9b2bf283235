// The check step of a run: reads the device's current readings and records
// the sensor's value and findings in the report.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "checkplugin/report.h"
#include "tevra/document.h"
#include "tevra/tevra.h"
#include "tevranagios/tevranagios.h"

// What one read of the device gave, and why each of its steps that failed
// did, in the device client's words.
struct Reading {
  std::string url;                             // the document's URL; empty if the host makes none
  std::optional<std::string> firstFetchError;  // set iff the first fetch failed
  // The final response's status of each fetch, when it got one.
  std::optional<tevra::ResponseStatus> firstStatus;
  std::optional<tevra::ResponseStatus> secondStatus;
  std::size_t sensorCount = 0;  // the sensors listed when looked up
  bool sensorFound = false;
  tevra::Sensor sensor;                   // all empty unless found
  bool secondFetchFailed = false;         // the value query fetched again, in vain
  std::optional<std::string> valueError;  // set iff the value query failed
  double value = 0;                       // 0 unless the value query succeeded
  std::string deviceName;                 // the document's own host name
};

// Fetches the document of the device that `params` name and looks up the
// sensor and its value. Never fails: failures are recorded in the Reading.
Reading readDevice(const tevranagios::Parameters& params);

// Adds to `report` one UNKNOWN message per failure of `reading` and of the
// threshold texts, the performance item of a finite value that was found,
// and the CRITICAL, WARNING and OK messages with the reading line. Device
// limits that are not numbers, while they are the critical range, are a
// failure too. With -v, also one line of long output per failure, naming
// its cause: a fetch whose final answer was not 2xx by that answer's
// status. Every text from the device or a server in front of it goes in
// as the report's outsideText.
void reportReading(checkplugin::CheckReport& report, const Reading& reading,
                   const tevranagios::Parameters& params);

// The longest a check may take: it fetches at most twice, each fetch within
// the device client's limit on one exchange.
inline constexpr std::chrono::milliseconds kLongestCheck = 2 * tevra::kExchangeTimeLimit;

// Reads the device and reports the reading. Never ends the process; an
// internal failure leaves it as an exception.
void checkSensor(checkplugin::CheckReport& report, const tevranagios::Parameters& params);
