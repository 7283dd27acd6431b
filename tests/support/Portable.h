#pragma once

#include <string>

// What a test needs of the system on Linux and under Wine alike, without a system header.
namespace testsupport {

// A folder of the test's own under the system's temporary folder, emptied and removed when
// the test ends. Path() is empty when none could be made.
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Sets (or, with no value, removes) a variable of this process's environment; false when the
// system refused.
bool SetEnvironment(const std::string& name, const std::string& value);
bool UnsetEnvironment(const std::string& name);

}  // namespace testsupport
