#include "station/RecordsFile.h"

#include <filesystem>

#include "platform/Files.h"

namespace station {
namespace {

std::string Reason(const std::string& path, const char* what, int error) {
    return path + ": " + what + ": " + platform::ErrorText(error);
}

}  // namespace

RecordsFile::RecordsFile() : file_(std::make_unique<platform::AppendFile>()) {}

RecordsFile::~RecordsFile() = default;

std::optional<std::string> RecordsFile::Open(const std::string& path) {
    std::lock_guard lock(mutex_);
    path_ = path;
    const platform::PathKind before = platform::LookAt(path).kind;
    const bool existed = before != platform::PathKind::Missing;
    if (before == platform::PathKind::Folder) return path + ": is a folder, not a records file";
    if (const int error = file_->Open(path); error != 0) {
        return Reason(path, "cannot open for appending", error);
    }
    if (!existed) {
        std::string folder = std::filesystem::path(path).parent_path().string();
        if (folder.empty()) folder = ".";
        if (const int error = platform::SyncFolder(folder); error != 0) {
            file_->Close();
            return Reason(folder, "cannot flush the folder of the new records file", error);
        }
    }
    return std::nullopt;
}

bool RecordsFile::IsOpen() const {
    std::lock_guard lock(mutex_);
    return file_->IsOpen();
}

std::optional<std::string> RecordsFile::Append(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (!file_->IsOpen()) return path_ + ": not open";
    // Where the file ended before this record: a record that goes out only in part (a full
    // disk) is cut off again, so the file only ever grows by whole lines and the next
    // record does not land on a fragment.
    const std::optional<uint64_t> before = file_->Size();
    std::size_t written = 0;
    if (const int error = file_->Write(line + "\n", written); error != 0) {
        if (written > 0) {
            // Only when the fragment is the file's last bytes, ours alone.
            const std::optional<uint64_t> after = file_->Size();
            const bool ours = before && after && *after == *before + written;
            if (!ours || file_->CutTo(*before) != 0) {
                return Reason(path_, "a part of the record is left in the file", error);
            }
            file_->Sync();
        }
        return Reason(path_, "cannot write the record", error);
    }
    if (const int error = file_->Sync(); error != 0) {
        return Reason(path_, "cannot flush the record to the disk", error);
    }
    return std::nullopt;
}

}  // namespace station
