/*
 * Translates between jobs and their names through one table, and answers what depends on the job's
 * program: how many COM names it has and whether it is one of the main unit's.
 */
#include "station/StationConfig.h"

#include <iterator>

#include "platform/ComMap.h"
#include "platform/Files.h"
#include "upgrader/serial/Connect.h"

namespace station {
namespace {

struct Named {
    const char* name;
    JobName job;
};

// JobNamed and NameOf both search this table, so a job without an entry cannot be chosen by name
// and reads as "?".
constexpr Named kJobs[] = {
    {"inverter-dsp", JobName::InverterDsp}, {"inverter-mcu", JobName::InverterMcu},
    {"inverter-module", JobName::InverterModule}, {"unit-dsp", JobName::UnitDsp},
    {"unit-mcu", JobName::UnitMcu},
};

}  // namespace

std::optional<JobName> JobNamed(std::string_view name) {
    for (const Named& job : kJobs) {
        if (name == job.name) return job.job;
    }
    return std::nullopt;
}

const char* NameOf(JobName job) {
    for (const Named& named : kJobs) {
        if (named.job == job) return named.name;
    }
    return "?";
}

int ComPortCount(JobName job) {
    return IsUnitJob(job) ? upgrader::kUpgraderComPorts : platform::kComPortCount;
}

bool IsUnitJob(JobName job) {
    return job == JobName::UnitDsp || job == JobName::UnitMcu;
}

std::string HostStationName() {
    const std::string name = platform::HostName();
    return name.empty() ? "station" : name;
}

}  // namespace station
