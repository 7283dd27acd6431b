/*
 * Tells whether Windows can read a path's attributes, folders included; empty paths give false.
 */
#include "platform/FileAttributes.h"

#include <windows.h>

#include "platform/win32/Wide.h"

namespace platform {

bool FileAttributesExist(const std::string& path) {
    return !path.empty() && GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
