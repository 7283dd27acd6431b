// Inside the platform layer: the live events, so that a shutdown can wake every waiter.
#pragma once

namespace platform {

class ManualResetEvent;

void RegisterEvent(ManualResetEvent* event);
void UnregisterEvent(ManualResetEvent* event);
void WakeAllEvents();

}  // namespace platform
