// Ctrl-C and the system's other stop requests for a console front end (platform/StopRequests.h):
// the run stops as after the dialog's Exit, and a user who insists ends it at once
// (kExitInterrupted).
#pragma once

#include "console/ExitStatus.h"
#include "platform/StopRequests.h"

namespace console {

class StopSignals : public platform::StopRequests {
  public:
    StopSignals() : platform::StopRequests(kExitInterrupted) {}
};

}  // namespace console
