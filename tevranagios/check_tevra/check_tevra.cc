// The entry of check_tevra: one report, the command line, the check, and
// one status line from conclude on every way out past the command line.
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "checkplugin/report.h"
#include "httpclient/http_client.h"
#include "sandbox/sandbox.h"
#include "tevranagios/check_tevra/backstop.h"
#include "tevranagios/check_tevra/sensor_check.h"
#include "tevranagios/tevranagios.h"

namespace {

// A little past the longest a check may take, and short of the 60 seconds
// after which Nagios and Icinga kill a plugin by default.
constexpr std::chrono::seconds kBackstop{50};
static_assert(kBackstop >= kLongestCheck + std::chrono::seconds(5));

// A check lives for milliseconds. expat's buffer for a window of a large
// document outgrows the C library's default mapping threshold; taken from
// the heap and kept rather than mapped and handed back, it is reused in
// place (measured: the 20,000-sensor document costs 5 to 9 per cent more
// CPU without).
void tuneAllocatorForOneShot() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// The plugin prints no local time, yet the C library loads the zone file
// (/etc/localtime, or the one TZ and TZDIR name) the first time anything
// asks for a broken-down time, as the certificate checks of TLS do: a FIFO
// there would hang the check. In glibc, TZ=":" is UTC from no file at all
// (the empty name after the colon reads nothing), whatever the environment
// said.
void useUtcWithoutZoneFile() {
  setenv("TZ", ":", 1);
}

// From here on the process reads what a device sends, and a device may be
// hostile: a flaw in any parser it reaches must buy nothing but the
// exchange itself. Every file an exchange may read is known by now.
void confineBeforeTheNetwork() {
#ifndef __SANITIZE_ADDRESS__
  httpclient::FilesRead read = httpclient::filesExchangesRead();
  sandbox::confine(
      {std::move(read.files), std::move(read.directories), std::move(read.linkedDirectories)});
#endif
  // The sanitizers' run-time makes calls the confinement refuses
  // (sigaltstack; clone and ptrace for the leak check at exit): sanitizer
  // builds run unconfined.
}

}  // namespace

int main(int argc, char** argv) {
  useUtcWithoutZoneFile();
  armBackstop(kBackstop);
  tuneAllocatorForOneShot();
  checkplugin::CheckReport report(checkplugin::defaultSeverities());
  tevranagios::Parameters params;
  std::optional<std::string> failure;
  // An internal failure ends the check but not the run: conclude reports it.
  try {
    tevranagios::Parse(params, argc, argv);
    confineBeforeTheNetwork();
    checkSensor(report, params);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown internal failure";
  }
  disarmBackstop();
  report.conclude(failure);
}
