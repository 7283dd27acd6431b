/*
 * Keeps the process-wide time base in one atomic pointer, which does not own its target.
 */
#include "platform/TimeBase.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<TimeBase*> gTimeBase{nullptr};

}  // namespace

void UseTimeBase(TimeBase* base) {
    gTimeBase.store(base);
}

TimeBase* InstalledTimeBase() {
    return gTimeBase.load();
}

}  // namespace platform
