// What hexbin asks of the system about its files, one backend per system
// (hexbin/posix/, hexbin/win32/): hexbin stands on nothing else of ours.
#pragma once

#include <cstdio>

namespace hexbin {

// The open stream is a folder (which opens for reading on some systems).
bool IsFolder(std::FILE* stream);
// outputName names the file that stream has open, by the system's identity of files.
bool IsSameFile(const char* outputName, std::FILE* stream);

}  // namespace hexbin
