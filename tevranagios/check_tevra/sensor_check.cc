#include "tevranagios/check_tevra/sensor_check.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "checkplugin/threshold.h"

using checkplugin::CheckReport;
using checkplugin::outsideText;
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

std::string readingLine(const Reading& reading) {
  return "[" + outsideText(reading.deviceName) + ":" + outsideText(reading.sensor.Name) + "] " +
         twoDecimals(reading.value) + " " + outsideText(reading.sensor.Unit);
}

// An empty label is not allowed in performance data: such a sensor is
// named by its position.
std::string perfLabel(const Reading& reading, const std::string& sensorNumber) {
  if (reading.sensor.Name.empty()) return "sensor" + sensorNumber;
  return outsideText(reading.sensor.Name);
}

// Where the report's findings go: each failure of the run is an UNKNOWN
// message and, with -v, a line of long output naming its cause.
struct Findings {
  CheckReport& report;
  bool verbose;

  void failure(std::string message, const std::string& cause) const {
    report.addMessage(ServiceState::UNKNOWN, std::move(message));
    note(cause);
  }

  // A line of long output alone: what a site can act on, where no message says it.
  void note(const std::string& line) const {
    if (verbose) report.addLongOutput(line);
  }
};

// Why a fetch failed. An answer that is not 2xx is named by its status
// alone: neutral on who answered, since a proxy's own page is as likely as
// the device's.
std::string fetchCause(std::string_view which, const Reading& reading, const std::string& error,
                       const std::optional<tevra::ResponseStatus>& status) {
  if (status && !tevra::isSuccess(*status)) {
    return "the answer to the " + std::string(which) + " fetch was HTTP " +
           std::to_string(status->code) +
           (status->reason.empty() ? "" : " " + outsideText(status->reason));
  }
  std::string cause = std::string(which) + " fetch";
  if (!reading.url.empty()) cause += " of " + reading.url;
  return cause + " failed: " + outsideText(error);
}

std::string lookupCause(const Reading& reading, const std::string& sensorNumber) {
  const std::string lead = "sensor " + sensorNumber + " not found: ";
  if (reading.sensorCount == 0) {
    return lead +
           (reading.firstFetchError ? "no sensor list was read" : "the device lists no sensors");
  }
  if (reading.sensorCount == 1) return lead + "the device lists 1 sensor, at position 0";
  return lead + "the device lists " + std::to_string(reading.sensorCount) +
         " sensors, at positions 0 to " + std::to_string(reading.sensorCount - 1);
}

std::string valueCause(const Reading& reading, const std::string& sensorNumber) {
  if (reading.secondFetchFailed) {
    return fetchCause("second", reading, *reading.valueError, reading.secondStatus);
  }
  return "no reading for sensor " + sensorNumber + ": " + outsideText(*reading.valueError);
}

// Returns the range that `text` gives, or records that it could not be
// parsed and returns the empty range 0 to 0.
ThresholdRange parsedRange(const Findings& findings, const std::string& what,
                           const std::string& text) {
  auto range = checkplugin::parseThreshold(text);
  if (range.ok()) return range.value();
  findings.failure("Failed to parse " + what + " threshold: " + text,
                   what + " threshold: " + range.message());
  return ThresholdRange{0, 0, false};
}

// The device's limits as the critical range. A limit that is not a number
// would make every value pass: no range at all, which is reported. (An
// infinite limit is a device's way of saying "no limit" on that side.) A
// value that is no number is reported with the same line already.
ThresholdRange deviceRange(const Findings& findings, const std::string& message,
                           const Reading& reading, const std::string& sensorNumber) {
  const tevra::Sensor& sensor = reading.sensor;
  if (std::isnan(sensor.LowerLimit) || std::isnan(sensor.UpperLimit)) {
    const std::string cause = "the device's limits for sensor " + sensorNumber + ", " +
                              checkplugin::numberText(sensor.LowerLimit) + " to " +
                              checkplugin::numberText(sensor.UpperLimit) + ", are not both numbers";
    if (std::isfinite(reading.value)) {
      findings.failure(message, cause);
    } else {
      findings.note(cause);
    }
  }
  return ThresholdRange{sensor.LowerLimit, sensor.UpperLimit, false};
}

ThresholdRange criticalRange(const Findings& findings, const tevranagios::Parameters& params,
                             const std::string& message, const Reading& reading,
                             const std::string& sensorNumber) {
  if (params.UseDeviceLimits) return deviceRange(findings, message, reading, sensorNumber);
  return parsedRange(findings, "critical", params.Critical);
}

std::optional<ThresholdRange> warningRange(const Findings& findings,
                                           const tevranagios::Parameters& params) {
  if (!params.WarningGiven) return std::nullopt;
  return parsedRange(findings, "warning", params.Warning);
}

void reportDeviceFailures(const Findings& findings, const Reading& reading,
                          const tevranagios::Parameters& params, const std::string& sensorNumber) {
  if (reading.firstFetchError) {
    findings.failure("Could not establish connection to " + params.Hostname,
                     fetchCause("first", reading, *reading.firstFetchError, reading.firstStatus));
  }
  if (!reading.sensorFound) {
    findings.failure("Failed to tevra sensor " + sensorNumber, lookupCause(reading, sensorNumber));
  }
  if (reading.valueError) {
    findings.failure("Could not query current Readings from sensor " + sensorNumber,
                     valueCause(reading, sensorNumber));
  }
}

}  // namespace

Reading readDevice(const tevranagios::Parameters& params) {
  tevra::Tevra device = tevra::NewTevra(params.Hostname, params.Port, false);
  Reading reading;
  if (auto url = device.CurrentURL(); url.ok()) reading.url = std::move(url).value();
  if (base::Status fetched = device.QueryCurrent(params.SensorID); !fetched.ok()) {
    reading.firstFetchError = fetched.message();
  }
  reading.firstStatus = device.LastStatus();
  auto sensor = device.SensorByID(params.SensorID);
  reading.sensorCount = device.Current.Sensors.Count;
  reading.sensorFound = sensor.ok();
  if (sensor.ok()) reading.sensor = std::move(sensor).value();
  // When the first fetch failed, no document is held and the value query
  // fetches a second time: a device that does not answer is asked twice,
  // and the run waits for both attempts.
  const bool fetchesAgain = !device.hasCurrentData();
  auto value = device.CurrentValue(reading.sensor);
  if (value.ok()) {
    reading.value = value.value();
  } else {
    reading.valueError = value.message();
  }
  reading.secondFetchFailed = fetchesAgain && !device.hasCurrentData();
  if (fetchesAgain) reading.secondStatus = device.LastStatus();
  reading.deviceName = device.Current.Hostname;
  return reading;
}

void reportReading(CheckReport& report, const Reading& reading,
                   const tevranagios::Parameters& params) {
  const Findings findings{report, params.Verbosity > 0};
  const std::string sensorNumber = std::to_string(params.SensorID);
  reportDeviceFailures(findings, reading, params, sensorNumber);
  const std::string message = readingLine(reading);
  const ThresholdRange critical = criticalRange(findings, params, message, reading, sensorNumber);
  const std::optional<ThresholdRange> warning = warningRange(findings, params);

  // Performance graphs get only real measurements; a failed lookup or a
  // reading that is not a number is reported, never plotted.
  const bool finite = std::isfinite(reading.value);
  if (reading.sensorFound && !reading.valueError && finite) {
    (void)report.addPerfItem(perfLabel(reading, sensorNumber), "", reading.value);
  }
  if (!finite) {
    findings.failure(message, "sensor " + sensorNumber + " reads " + twoDecimals(reading.value) +
                                  ", which is not a finite number");
  }
  if (checkplugin::isAlert(critical, reading.value)) {
    report.addMessage(ServiceState::CRITICAL, message);
  }
  if (warning && checkplugin::isAlert(*warning, reading.value)) {
    report.addMessage(ServiceState::WARNING, message);
  }
  report.addMessage(ServiceState::OK, message);
}

void checkSensor(CheckReport& report, const tevranagios::Parameters& params) {
  reportReading(report, readDevice(params), params);
}
