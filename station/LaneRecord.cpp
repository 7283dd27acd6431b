#include "station/LaneRecord.h"

#include "console/Json.h"
#include "image/ImageHold.h"

#ifndef STATION_TOOLS_VERSION
#define STATION_TOOLS_VERSION "0"
#endif

namespace station {

std::string LaneRecordJson(const console::RunRecord& record, int lane, const std::string& station,
                           const std::string& logFile) {
    console::JsonObject more;
    more.AddNumber("lane", lane).Add("station", station);
    // The station holds its image: the size of the bytes that were sent.
    if (const std::optional<uint64_t> size = image::ImageSize(record.image)) {
        more.AddNumber("image_bytes", static_cast<int64_t>(*size));
    } else {
        more.AddNull("image_bytes");
    }
    more.Add("version", STATION_TOOLS_VERSION);
    if (!logFile.empty()) more.Add("log_file", logFile);
    std::string json = console::RunRecordJson(record);
    json.pop_back();  // its closing brace: the station's fields follow
    return json + "," + more.Text().substr(1);
}

}  // namespace station
