// What the flasher's operations are given in place of "the main dialog": the job state,
// the dialog's operations and the serial link that the dialog owns.
#pragma once

#include "kestrune/job/DialogOps.h"
#include "kestrune/job/JobState.h"
#include "kestrune/serial/SerialLink.h"

namespace kestrune {

struct Flasher {
    JobState& job;
    DialogOps& dialog;
    SerialLink& link;
};

}  // namespace kestrune
