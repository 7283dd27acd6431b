// The station watches its ports' paths with the platform's folder watcher.
#pragma once

#include "platform/FolderWatch.h"

namespace station {

using PathWatch = platform::FolderWatch;

}  // namespace station
