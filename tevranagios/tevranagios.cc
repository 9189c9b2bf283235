#include "tevranagios/tevranagios.h"

#include <unistd.h>

#include <string_view>

#include "base/version.h"
#include "base/write_all.h"
#include "optparse/optparse.h"

namespace tevranagios {
namespace {

// The texts below are what the usage screen must show, odd as some look:
// verbose's help is "1" and its parameter name "Verbosity level", and the
// texts of critical and warning stand in the default-value slot, with no
// help. "Fixing" any of them changes the usage screen.
void defineOptions(optparse::OptionSet& options) {
  options.addText("hostname", 'H', "", "Hostname");
  options.addInteger("port", 'P', 80, "HTTP Port");
  options.addCounter("verbose", 'v', "1", "Verbosity level");
  options.addFlag("help", 'h', "Print help screen");
  options.addFlag("version", 'V', "Print version");
  options.addText("critical", 'c', "Critical threshold");
  options.addText("warning", 'w', "Warning threshold");
  options.addInteger("sensor", 's', 0, "Sensor ID");
}

// The last "/"-separated element of the zeroth argument, empty after a final "/".
std::string programName(std::span<const std::string> argv) {
  // The program's own name stands in when the zeroth argument is empty or absent.
  if (argv.empty() || argv[0].empty()) return std::string(base::kProgramName);
  return argv[0].substr(argv[0].rfind('/') + 1);
}

void copyValues(const optparse::OptionSet& options, Parameters& params) {
  params.Hostname = options.text('H');
  params.Port = options.integer('P');
  params.Verbosity = options.integer('v');
  params.Help = options.flag('h');
  params.Version = options.flag('V');
  params.Critical = options.text('c');
  params.Warning = options.text('w');
  params.SensorID = options.integer('s');
}

void noteAbsentOptions(const optparse::OptionSet& options, Parameters& params) {
  if (!options.isSet('H')) {
    params.Messages.push_back("Please provide a host name");
    params.Failed = true;
  }
  if (!options.isSet('c')) {
    params.Messages.push_back("No critical values were given, querying device status");
    params.UseDeviceLimits = true;
  }
  if (!options.isSet('P')) params.Messages.push_back("No port given, default Port will be used");
  if (!options.isSet('s')) params.Messages.push_back("No sensor ID was given, using sensor ID 0");
  params.WarningGiven = options.isSet('w');
}

std::string usageWithNotes(const std::string& usage, const std::vector<std::string>& notes) {
  std::string text = usage;
  for (const std::string& note : notes) text += note + '\n';
  return text;
}

}  // namespace

ParseOutcome parseCommandLine(Parameters& params, std::span<const std::string> argv) {
  optparse::OptionSet options;
  defineOptions(options);
  const base::Status parsed = options.parse(argv.empty() ? argv : argv.subspan(1));
  // The usage screen is only built on the paths that show it.
  if (!parsed.ok()) return {1, "", parsed.message() + '\n' + options.usage(programName(argv))};
  copyValues(options, params);
  noteAbsentOptions(options, params);
  // A version request wins over help and over a missing host name.
  if (params.Version) return {0, "Version: " + std::string(base::kProgramVersion) + '\n', ""};
  if (params.Help || params.Failed) {
    return {1, "", usageWithNotes(options.usage(programName(argv)), params.Messages)};
  }
  return {};
}

void Parse(Parameters& params, int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + (argc > 0 ? argc : 0));
  const ParseOutcome outcome = parseCommandLine(params, args);
  if (!outcome.exitStatus) return;
  base::writeAll(STDOUT_FILENO, outcome.standardOutput);
  base::writeAll(STDERR_FILENO, outcome.standardError);
  ::_exit(*outcome.exitStatus);
}

}  // namespace tevranagios
