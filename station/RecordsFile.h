// The station's records file: one JSON line per board run, appended and flushed to the disk
// (fsync) before the lane shows its verdict, so that a power cut loses no finished board's
// record. Lanes append from their own threads; each line goes out in one write() of a file
// opened O_APPEND, so lines never interleave, not even with another station appending to
// the same file.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class AppendFile;
}

namespace station {

class RecordsFile {
public:
  RecordsFile();
  ~RecordsFile();
  RecordsFile(const RecordsFile&) = delete;
  RecordsFile& operator=(const RecordsFile&) = delete;

  // Opens path for appending, creating it (and then flushing its folder, so that the new
  // file's name survives a power cut too). The reason in plain words when it cannot.
  std::optional<std::string> Open(const std::string& path);
  bool IsOpen() const;
  const std::string& Path() const { return path_; }

  // Appends line and a line end, and returns once both are on the disk; the reason
  // when they are not. A record is written whole or not at all: one that went out only
  // in part is cut off again, so the file holds whole lines only.
  std::optional<std::string> Append(const std::string& line);

private:
    std::string path_;
    mutable std::mutex mutex_;
    std::unique_ptr<platform::AppendFile> file_;
};

}  // namespace station
