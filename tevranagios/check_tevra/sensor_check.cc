#include "tevranagios/check_tevra/sensor_check.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "checkplugin/threshold.h"
#include "tevra/tevra.h"

using checkplugin::CheckReport;
using checkplugin::ServiceState;
using checkplugin::ThresholdRange;

namespace {

// The value of the reading line: two decimals, exact ties to the even digit,
// and the same text whatever the locale.
std::string twoDecimals(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char digits[400];  // the largest double has 309 integer digits
  auto [end, ec] =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
  return std::string(digits, end);
}

// A text from the device as it may stand in the status line. There "|"
// starts the performance data and a line break the long output, so a device
// could forge either: "|" becomes "/" and control characters a space.
std::string lineSafe(std::string_view deviceText) {
  std::string text(deviceText);
  for (char& c : text) {
    if (c == '|') c = '/';
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

std::string readingLine(const std::string& deviceName, const tevra::Sensor& sensor, double value) {
  return "[" + lineSafe(deviceName) + ":" + lineSafe(sensor.Name) + "] " + twoDecimals(value) +
         " " + lineSafe(sensor.Unit);
}

// Returns the range that `text` gives, or reports `what` could not be parsed
// and returns the empty range 0 to 0.
ThresholdRange parsedRange(CheckReport& report, const std::string& what, const std::string& text) {
  auto range = checkplugin::parseThreshold(text);
  if (range.ok()) return range.value();
  report.addMessage(ServiceState::UNKNOWN, "Failed to parse " + what + " threshold: " + text);
  return ThresholdRange{0, 0, false};
}

ThresholdRange criticalRange(CheckReport& report, const tevranagios::Parameters& params,
                             const tevra::Sensor& sensor) {
  if (params.UseDeviceLimits) return ThresholdRange{sensor.LowerLimit, sensor.UpperLimit, false};
  return parsedRange(report, "critical", params.Critical);
}

std::optional<ThresholdRange> warningRange(CheckReport& report,
                                           const tevranagios::Parameters& params) {
  if (!params.WarningGiven) return std::nullopt;
  return parsedRange(report, "warning", params.Warning);
}

// The reading as the device reports it, with `measured` true iff both the
// sensor and its value were found.
struct Reading {
  std::string deviceName;
  tevra::Sensor sensor;
  double value = 0;
  bool measured = false;
};

Reading readDevice(CheckReport& report, const tevranagios::Parameters& params) {
  tevra::Tevra device = tevra::NewTevra(params.Hostname, params.Port, false);
  if (!device.QueryCurrent().ok()) {
    report.addMessage(ServiceState::UNKNOWN,
                      "Could not establish connection to " + params.Hostname);
  }
  const std::string sensorNumber = std::to_string(params.SensorID);
  Reading reading;
  auto sensor = device.SensorByID(params.SensorID);
  if (sensor.ok()) {
    reading.sensor = sensor.value();
  } else {
    report.addMessage(ServiceState::UNKNOWN, "Failed to tevra sensor " + sensorNumber);
  }
  auto value = device.CurrentValue(reading.sensor);
  if (value.ok()) {
    reading.value = value.value();
  } else {
    report.addMessage(ServiceState::UNKNOWN,
                      "Could not query current Readings from sensor " + sensorNumber);
  }
  reading.deviceName = device.Current.Hostname;
  reading.measured = sensor.ok() && value.ok();
  return reading;
}

}  // namespace

void checkSensor(CheckReport& report, const tevranagios::Parameters& params) {
  const Reading reading = readDevice(report, params);
  const ThresholdRange critical = criticalRange(report, params, reading.sensor);
  const std::optional<ThresholdRange> warning = warningRange(report, params);

  // Performance graphs get only real measurements; a failed lookup or a
  // reading that is not a number is reported, never plotted.
  const bool finite = std::isfinite(reading.value);
  if (reading.measured && finite) {
    (void)report.addPerfItem(lineSafe(reading.sensor.Name), "", reading.value);
  }
  const std::string message = readingLine(reading.deviceName, reading.sensor, reading.value);
  if (!finite) report.addMessage(ServiceState::UNKNOWN, message);
  if (checkplugin::isAlert(critical, reading.value)) {
    report.addMessage(ServiceState::CRITICAL, message);
  }
  if (warning && checkplugin::isAlert(*warning, reading.value)) {
    report.addMessage(ServiceState::WARNING, message);
  }
  report.addMessage(ServiceState::OK, message);
}
