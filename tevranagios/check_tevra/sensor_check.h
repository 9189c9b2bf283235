// The check step of a run: reads the device's current readings and records
// the sensor's value and findings in the report.
#pragma once

#include "checkplugin/report.h"
#include "tevranagios/tevranagios.h"

// Adds the check's messages and its performance item to `report`. Never ends
// the process; an internal failure leaves it as an exception.
void checkSensor(checkplugin::CheckReport& report, const tevranagios::Parameters& params);
