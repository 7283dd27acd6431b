/*
 * Asks stat, which follows links, so a dangling link counts as absent.
 */
#include "platform/FileAttributes.h"

#include <sys/stat.h>

namespace platform {

bool FileAttributesExist(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

}  // namespace platform
