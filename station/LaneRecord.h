// A board run's record: the single command's result record, plus the lane and the station.
#pragma once

#include <string>

#include "platform/ConsoleRun.h"

namespace station {

// One JSON object, no line end.
std::string LaneRecordJson(const platform::RunRecord& record, int lane, const std::string& station);

}  // namespace station
