#include "station/LaneJob.h"

namespace station {

std::unique_ptr<LaneJob> MakeLaneJob(const StationConfig& config, LaneSink& sink) {
    return IsUnitJob(config.job) ? MakeUpgraderJob(config, sink) : MakeKestruneJob(config, sink);
}

std::string StartQuestion(JobName job) {
    // kestrune's flash jobs ask nothing.
    return IsUnitJob(job) ? UpgraderQuestion(job) : std::string();
}

}  // namespace station
