// What the upgrader's operations are given in place of "the main dialog": the job state,
// the dialog's operations and the program's one serial port. The port is named here, not
// needed: the operations that talk over it include it themselves.
#pragma once

#include "upgrader/job/DialogOps.h"
#include "upgrader/job/UpgradeState.h"

namespace upgrader {

class SerialPort;

struct Upgrader {
    UpgradeState& state;
    DialogOps& dialog;
    SerialPort& serialPort;
};

}  // namespace upgrader
