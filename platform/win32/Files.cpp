/*
 * Does the Windows side of looking at, reading, appending to and comparing files, with the host
 * name and calendar times beside it. InputFile and AppendFile each own one C runtime descriptor,
 * -1 for none, and close it in their destructors. IsDiskFile is the test they share to tell files
 * on disk from pipes, devices and folders. AppendFile reports failures as errno values, 0 for
 * success, and ErrorText turns such a value into words.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/Wide.h"

namespace platform {
namespace {

// The backup-semantics flag is what lets CreateFileW open a folder. The caller owns the handle and
// must close it.
HANDLE OpenForIdentity(const std::string& path) {
    // Opened for nothing but its identity, sharing everything, folders too.
    return CreateFileW(Widen(path).c_str(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsDiskFile(int descriptor) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    BY_HANDLE_FILE_INFORMATION info{};
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

PathState LookAt(const std::string& path) {
    PathState state;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) == 0) {
        const DWORD error = GetLastError();
        // Missing is kept for errors that say nothing is there. Others, such as a refused access
        // or a network failure, leave the question open and give Unreachable.
        state.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                             error == ERROR_INVALID_NAME
                         ? PathKind::Missing
                         : PathKind::Unreachable;
        return state;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        state.kind = PathKind::Folder;
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        state.kind = PathKind::Other;
    } else {
        state.kind = PathKind::File;
        // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
        // High 1 and low 5 give 4294967301 bytes.
        state.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return state;
}

InputFile::~InputFile() {
    if (descriptor_ >= 0) _close(descriptor_);
}

InputFile::Opened InputFile::Open(const std::string& path) {
    // Binary: a text-mode read drops CR and stops at the first 0x1A.
    const int fd = _wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    // The open fails for a folder as well, so a second look at the path tells that case from a
    // real failure.
    if (fd < 0)
        return LookAt(path).kind == PathKind::Folder ? Opened::NotAFile : Opened::CannotOpen;
    // Only files are read whole; a pipe or a device would never end.
    if (!IsDiskFile(fd)) {
        _close(fd);
        return Opened::NotAFile;
    }
    // The earlier file is closed once the new one has passed its checks, so a failed Open leaves
    // the earlier one readable.
    if (descriptor_ >= 0) _close(descriptor_);
    descriptor_ = fd;
    return Opened::Ok;
}

long InputFile::Read(void* buffer, std::size_t max) {
    if (descriptor_ < 0) return -1;
    // _read returns an int, so one call asks for at most 1 GiB. A larger max gives a short read,
    // and the caller has to call again until 0 marks the end.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(max, 1u << 30));
    return _read(descriptor_, buffer, chunk);
}

AppendFile::~AppendFile() {
    Close();
}

// Unlike InputFile::Open, this drops the old descriptor first: after a failure nothing is open,
// and Write, Sync and CutTo give EBADF.
int AppendFile::Open(const std::string& path) {
    Close();
    descriptor_ =
        _wopen(Widen(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
    return descriptor_ < 0 ? errno : 0;
}

bool AppendFile::IsPlainFile() const {
    return descriptor_ >= 0 && IsDiskFile(descriptor_);
}

// On failure, written still tells how many bytes were taken, so the caller can cut off or resume a
// partial record.
int AppendFile::Write(const std::string& bytes, std::size_t& written) {
    written = 0;
    if (descriptor_ < 0) return EBADF;
    while (written < bytes.size()) {
        const unsigned chunk =
            static_cast<unsigned>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        const int n = _write(descriptor_, bytes.data() + written, chunk);
        if (n < 0) return errno;
        // A write that takes nothing sets no errno; without this the loop would not end.
        if (n == 0) return EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int AppendFile::Sync() {
    if (descriptor_ < 0) return EBADF;
    // A device (NUL, the console) has no disk to reach.
    if (!IsDiskFile(descriptor_)) return 0;
    return _commit(descriptor_) != 0 ? errno : 0;
}

std::optional<uint64_t> AppendFile::Size() const {
    if (descriptor_ < 0 || !IsDiskFile(descriptor_)) return std::nullopt;
    const long long size = _filelengthi64(descriptor_);
    if (size < 0) return std::nullopt;
    return static_cast<uint64_t>(size);
}

int AppendFile::CutTo(uint64_t size) {
    if (descriptor_ < 0) return EBADF;
    // _chsize_s returns the error itself, not through errno. A size beyond the present end
    // lengthens the file with zero bytes.
    return _chsize_s(descriptor_, static_cast<long long>(size));
}

void AppendFile::Close() {
    if (descriptor_ >= 0) _close(descriptor_);
    descriptor_ = -1;
}

int SyncFolder(const std::string&) {
    // The file system keeps its own folders' entries in its journal; a program cannot and
    // need not flush a folder here.
    return 0;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

bool SameFile(const std::string& a, const std::string& b) {
    // Both handles stay open until both identities are read, because a file index is sure to be
    // unique only while the file is open. If either path cannot be opened the answer is false,
    // even when a and b are equal.
    const HANDLE first = OpenForIdentity(a);
    const HANDLE second = OpenForIdentity(b);
    BY_HANDLE_FILE_INFORMATION one{};
    BY_HANDLE_FILE_INFORMATION two{};
    const bool known = first != INVALID_HANDLE_VALUE && second != INVALID_HANDLE_VALUE &&
                       GetFileInformationByHandle(first, &one) != 0 &&
                       GetFileInformationByHandle(second, &two) != 0;
    if (first != INVALID_HANDLE_VALUE) CloseHandle(first);
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    return known && one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
           one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
}

std::string HostName() {
    wchar_t name[256];
    // Going in, size counts the whole buffer in characters; after success it is the length without
    // the terminator.
    DWORD size = sizeof name / sizeof name[0];
    if (GetComputerNameExW(ComputerNameDnsHostname, name, &size) == 0) return {};
    return Narrow(std::wstring(name, size));
}

std::optional<std::tm> LocalTime(std::time_t moment) {
    std::tm parts{};
    if (localtime_s(&parts, &moment) != 0) return std::nullopt;
    return parts;
}

std::optional<std::tm> UtcTime(std::time_t moment) {
    std::tm parts{};
    if (gmtime_s(&parts, &moment) != 0) return std::nullopt;
    return parts;
}

}  // namespace platform
