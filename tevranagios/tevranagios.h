// The program's command line: the eight options, their defaults and the
// checks made after parsing, help, version and usage errors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tevranagios {

// The parsed command line. Holds copies of the option values, taken once
// parsing is done; nothing changes them afterwards.
struct Parameters {
  std::string Hostname;
  std::int64_t Port = 0;
  std::int64_t Verbosity = 0;  // how often -v was given; any names failures' causes
  bool Help = false;
  bool Version = false;
  std::string Critical;               // raw threshold text
  std::string Warning;                // raw threshold text
  std::vector<std::string> Messages;  // notes about absent options, in order
  bool Failed = false;                // no host name given
  bool UseDeviceLimits = false;       // no critical threshold given
  bool WarningGiven = false;
  std::int64_t SensorID = 0;
};

// What the command line asks of the process.
struct ParseOutcome {
  // Set when the process must end with this status instead of running the
  // check: 0 after the version line, 1 after help, a missing host name or a
  // malformed command line.
  std::optional<int> exitStatus;
  std::string standardOutput;  // to be written before ending
  std::string standardError;   // to be written before ending
};

// Reads `argv` (the program name first) into `params`, which must be fresh,
// and decides the outcome. Prints nothing and never ends the process.
// `params` is filled whenever the arguments parse, also when the outcome
// ends the process.
ParseOutcome parseCommandLine(Parameters& params, std::span<const std::string> argv);

// Runs parseCommandLine on the process arguments. Returns iff the check is
// to run; otherwise writes the outcome's texts to standard output and
// standard error and ends the process with its status.
void Parse(Parameters& params, int argc, char** argv);

}  // namespace tevranagios
