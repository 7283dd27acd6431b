// The job itself, whichever front end started it: the routine for the job and protocol
// chosen, then the button given back and the port closed.
#pragma once

#include "upgrader/job/Upgrader.h"

namespace upgrader {

// The routine for a (jobKind, protocolVariant) pair, or nullptr for a pair without one.
using JobRoutine = void (*)(Upgrader&);
JobRoutine RoutineFor(JobKind kind, ProtocolVariant variant);

// The body of the job thread: the routine of the current job, then the button enabled
// and the port closed, whatever the outcome. Returns 1.
int JobThread(Upgrader& upgrader);

}  // namespace upgrader
