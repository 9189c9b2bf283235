// What check_tevra shows on standard error for help and usage errors, as the
// tests expect it byte for byte.
#pragma once

#include <string>

namespace tevranagios::expected {

inline const std::string kUsage =
    "Usage: check_tevra [-hvV] [-c value] [-H value] [-P value] [-s value] [-w value] "
    "[parameters ...]\n"
    " -c, --critical=value\n"
    " -h, --help        Print help screen\n"
    " -H, --hostname=value\n"
    "                   Hostname\n"
    " -P, --port=value  HTTP Port\n"
    " -s, --sensor=value\n"
    "                   Sensor ID\n"
    " -v, --verbose     1\n"
    " -V, --version     Print version\n"
    " -w, --warning=value\n";
inline const std::string kHostNote = "Please provide a host name\n";
inline const std::string kCriticalNote = "No critical values were given, querying device status\n";
inline const std::string kPortNote = "No port given, default Port will be used\n";
inline const std::string kSensorNote = "No sensor ID was given, using sensor ID 0\n";
inline const std::string kVersion = "Version: 0.1\n";

}  // namespace tevranagios::expected
