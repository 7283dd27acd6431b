#include "station/LaneRecord.h"

#include <sys/stat.h>

#include "console/Json.h"

#ifndef STATION_TOOLS_VERSION
#define STATION_TOOLS_VERSION "0"
#endif

namespace station {

std::string LaneRecordJson(const console::RunRecord& record, int lane, const std::string& station) {
    console::JsonObject more;
    more.AddNumber("lane", lane).Add("station", station);
    struct stat info {};
    if (!record.image.empty() && stat(record.image.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        more.AddNumber("image_bytes", info.st_size);
    } else {
        more.AddNull("image_bytes");
    }
    more.Add("version", STATION_TOOLS_VERSION);
    std::string json = console::RunRecordJson(record);
    json.pop_back();  // its closing brace: the station's fields follow
    return json + "," + more.Text().substr(1);
}

}  // namespace station
