// What the upgrader's operations are given in place of "the main dialog": the job state,
// the dialog's operations and the program's one serial port.
#pragma once

#include "upgrader/job/DialogOps.h"
#include "upgrader/job/UpgradeState.h"
#include "upgrader/serial/Serial.h"

namespace upgrader {

struct Upgrader {
    UpgradeState& state;
    DialogOps& dialog;
    SerialPort& serialPort;
};

}  // namespace upgrader
