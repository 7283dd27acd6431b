#include "station/LaneRecord.h"

#include <cstdio>

#include "platform/ConsoleOutput.h"
#include "platform/Json.h"

namespace station {

std::string LaneRecordJson(const platform::RunRecord& record, int lane, const std::string& station) {
    char sum[8] = "";
    if (record.deviceSum) std::snprintf(sum, sizeof sum, "%04X", *record.deviceSum);
    const std::string& serial = record.port.info.usb.serial;
    platform::JsonObject json;
    json.Add("type", "result").Add("command", record.command);
    json.Add("port", record.port.given).Add("device", record.port.device);
    serial.empty() ? json.AddNull("usb_serial") : json.Add("usb_serial", serial);
    record.image.empty() ? json.AddNull("image") : json.Add("image", record.image);
    record.imageSha256 ? json.Add("image_sha256", *record.imageSha256) : json.AddNull("image_sha256");
    json.AddNumber("image_blocks", record.imageBlocks);
    json.AddNumber("written_blocks", record.writtenBlocks);
    record.deviceSum ? json.Add("device_sum", sum) : json.AddNull("device_sum");
    json.Add("outcome", record.outcome).AddNumber("exit_status", record.exitStatus);
    if (!record.reason.empty()) json.Add("reason", record.reason);
    json.Add("started", record.started).Add("ended", platform::UtcTimestamp());
    json.AddNumber("duration_ms", record.durationMs);
    json.AddNumber("lane", lane).Add("station", station);
    return json.Text();
}

}  // namespace station
