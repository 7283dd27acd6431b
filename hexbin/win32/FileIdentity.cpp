// The C runtime leaves st_ino 0 for every file here, so device and inode tell nothing: the
// volume's serial number and the file's index do.
#include "hexbin/FileIdentity.h"

#include <io.h>
#include <windows.h>

namespace hexbin {
namespace {

bool IdentityOf(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
    return file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info) != 0;
}

HANDLE StreamHandle(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

bool IsFolder(std::FILE* stream) {
    BY_HANDLE_FILE_INFORMATION info{};
    return IdentityOf(StreamHandle(stream), info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsSameFile(const char* outputName, std::FILE* stream) {
    BY_HANDLE_FILE_INFORMATION input{};
    if (!IdentityOf(StreamHandle(stream), input)) return false;
    // Opened for nothing but its identity, sharing everything: the input stays readable.
    const HANDLE output =
        CreateFileA(outputName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = IdentityOf(output, info);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    return known && info.dwVolumeSerialNumber == input.dwVolumeSerialNumber &&
           info.nFileIndexHigh == input.nFileIndexHigh && info.nFileIndexLow == input.nFileIndexLow;
}

}  // namespace hexbin
