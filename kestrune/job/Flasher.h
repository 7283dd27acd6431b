// What the flasher's operations are given in place of "the main dialog": the job state,
// the dialog's operations and the serial link that the dialog owns. The link is named
// here, not needed: the operations that talk over it include it themselves.
#pragma once

#include "kestrune/job/DialogOps.h"
#include "kestrune/job/JobState.h"

namespace kestrune {

class SerialLink;

struct Flasher {
    JobState& job;
    DialogOps& dialog;
    SerialLink& link;
};

}  // namespace kestrune
