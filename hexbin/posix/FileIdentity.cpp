/*
 * Answers questions about open streams and file names from their status data, with false whenever
 * a query fails.
 */
#include "hexbin/FileIdentity.h"

#include <sys/stat.h>

namespace hexbin {

bool IsFolder(std::FILE* stream) {
    struct stat info {};
    return fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSameFile(const char* outputName, std::FILE* stream) {
    struct stat outputInfo {};
    struct stat inputInfo {};
    if (stat(outputName, &outputInfo) != 0 || fstat(fileno(stream), &inputInfo) != 0) return false;
    // An inode number is unique only within its device, so both must match.
    return S_ISREG(outputInfo.st_mode) && outputInfo.st_dev == inputInfo.st_dev &&
           outputInfo.st_ino == inputInfo.st_ino;
}

}  // namespace hexbin
