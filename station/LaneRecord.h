// A board run's record: the single command's result record (console::RunRecordJson), the
// same fields with the same values, and after them the lane and the station.
#pragma once

#include <string>

#include "console/ConsoleRun.h"

namespace station {

// One JSON object, no line end. logFile: the board's log file (--log-dir), or empty.
std::string LaneRecordJson(const console::RunRecord& record, int lane, const std::string& station,
                           const std::string& logFile = "");

}  // namespace station
