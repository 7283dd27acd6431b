#include "tests/support/Portable.h"

#include <cstdlib>
#include <filesystem>
#include <random>

namespace testsupport {

TempFolder::TempFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return;
    // A random name, taken only when this call made the folder: another test process of the
    // same name (ctest -j) never shares it.
    std::random_device seed;
    std::mt19937_64 names(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / (prefix + "-" + std::to_string(names() % 1000000000u));
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.generic_string();
            return;
        }
        if (ec) return;
    }
}

TempFolder::~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
    return _putenv_s(name.c_str(), value.c_str()) == 0;
#else
    return setenv(name.c_str(), value.c_str(), 1) == 0;
#endif
}

bool UnsetEnvironment(const std::string& name) {
#ifdef _WIN32
    // The C runtime removes a variable that is given an empty value.
    return _putenv_s(name.c_str(), "") == 0;
#else
    return unsetenv(name.c_str()) == 0;
#endif
}

}  // namespace testsupport
