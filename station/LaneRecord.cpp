#include "station/LaneRecord.h"

#include <filesystem>
#include <system_error>

#include "console/Json.h"
#include "platform/Files.h"

namespace station {

std::string LaneRecordJson(const console::RunRecord& record, int lane, const std::string& station) {
    // The single command's record, field for field, so that one reader reads both: the
    // image's size as the command gives it, when the lane's job did not.
    console::RunRecord same = record;
    if (same.flashes && !same.imageSize && same.imageSha256 && !same.image.empty()) {
        std::error_code error;
        const auto size = std::filesystem::file_size(same.image, error);
        if (!error) same.imageSize = size;
    }
    std::string json = console::RunRecordJson(same);
    json.pop_back();  // its closing brace: the lane and the station follow
    console::JsonObject more;
    more.AddNumber("lane", lane).Add("station", station);
    return json + "," + more.Text().substr(1);
}

}  // namespace station
