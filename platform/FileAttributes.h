// The file-attribute query: whether a name is there at all.
#pragma once

#include <string>

namespace platform {

// True when the file system has an entry of that name (a folder counts too).
bool FileAttributesExist(const std::string& path);

}  // namespace platform
