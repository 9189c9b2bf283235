// Placeholder until this file's work lands.
#include "tevranagios/check_tevra/sensor_check.h"

void checkSensor(checkplugin::CheckReport& /*report*/, const tevranagios::Parameters& /*params*/) {}
