/*
 * Gives the running program's path, from the location set by UseProgramLocation or else from
 * Windows.
 */
#include "platform/ProgramPath.h"

#include <windows.h>

#include <atomic>

#include "platform/win32/Wide.h"

namespace platform {
namespace {

std::atomic<const ProgramLocation*> gLocation{nullptr};

}  // namespace

std::string ProgramPath() {
    if (const ProgramLocation* location = gLocation.load()) return location->Path();
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result as long as the buffer means the path was cut off, so it is refused.
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return Narrow(path);
}

// Just the pointer is kept, so the object must outlive its use by ProgramPath; nullptr brings back
// the Windows lookup.
void UseProgramLocation(const ProgramLocation* location) {
    gLocation.store(location);
}

}  // namespace platform
