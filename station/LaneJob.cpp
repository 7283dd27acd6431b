#include "station/LaneJob.h"

namespace station {

std::unique_ptr<LaneJob> MakeLaneJob(const StationConfig& config, LaneSink& sink) {
    return IsUnitJob(config.job) ? MakeUpgraderJob(config, sink) : MakeKestruneJob(config, sink);
}

}  // namespace station
