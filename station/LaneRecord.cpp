#include "station/LaneRecord.h"

#include "console/Json.h"
#include "image/ImageHold.h"

namespace station {

std::string LaneRecordJson(const console::RunRecord& record, int lane, const std::string& station,
                           const std::string& logFile) {
    // The single command's record, field for field, so that one reader reads both: the
    // image's size as the command gives it, when the lane's job did not (the station holds
    // its image: the size of the bytes that were sent).
    console::RunRecord same = record;
    if (same.flashes && !same.imageSize && same.imageSha256 && !same.image.empty()) {
        same.imageSize = image::ImageSize(same.image);
    }
    std::string json = console::RunRecordJson(same);
    json.pop_back();  // its closing brace: the lane and the station follow
    console::JsonObject more;
    more.AddNumber("lane", lane).Add("station", station);
    if (!logFile.empty()) more.Add("log_file", logFile);
    return json + "," + more.Text().substr(1);
}

}  // namespace station
