// The run's last resort: a check still running well past the longest it may
// legitimately take (a step hung where no limit of its own reaches) prints
// one UNKNOWN status line naming the plugin's own failure and ends with exit
// code 3, as a monitoring system expects of a plugin, instead of being
// killed by the monitoring core without a word.
#pragma once

#include <chrono>
#include <string>

// The status line, line feed included, that the backstop prints when it
// fires `after` the run began.
std::string backstopLine(std::chrono::seconds after);

// Arms the backstop to fire `after` from now, whatever the run is doing
// then, and only then: an alarm signal pending or an alarm set before the
// call is dropped. The line is prepared here: the signal handler only writes
// it and ends the process, with exit code 3 even when standard output's
// reader has gone. Call once, before the check starts.
void armBackstop(std::chrono::seconds after);

// Disarms the backstop: the run concludes by itself from here.
void disarmBackstop();
