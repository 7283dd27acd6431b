/*
 * Picks, by whether config.job is a unit job, which of the two programs builds the job, checks the
 * image or words the start question.
 */
#include "station/LaneJob.h"

#include "upgrader/serial/Serial.h"

namespace station {

std::unique_ptr<LaneJob> MakeLaneJob(const StationConfig& config, LaneSink& sink,
                                     std::unique_ptr<upgrader::SerialPort> announced) {
    // Only a unit job takes over the announced port; otherwise it is destroyed on return.
    return IsUnitJob(config.job) ? MakeUpgraderJob(config, sink, std::move(announced))
                                 : MakeKestruneJob(config, sink);
}

StationImage CheckStationImage(const StationConfig& config) {
    return IsUnitJob(config.job) ? UpgraderStationImage(config) : KestruneStationImage(config);
}

std::string StartQuestion(JobName job) {
    // kestrune's flash jobs ask nothing.
    return IsUnitJob(job) ? UpgraderQuestion(job) : std::string();
}

}  // namespace station
