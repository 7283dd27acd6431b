// build/bin/inverter-sim as the demo runs it: its standard input a pipe held here (at its
// end the simulator gives its verdict and exits), its first line of output the device.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cli_test {

class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args);
    ~SimProcess();  // kills a simulator still running
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The pseudo-terminal it plays on; empty when it did not start.
    const std::string& Device() const { return device_; }

    struct End {
        int status = -1;  // exit status; -1 when it did not exit by itself in time
        std::string err;  // standard error: the verdict and any complaint
    };
    // Ends its input and waits (real milliseconds) for it to exit.
    End Finish(int timeoutMs = 60000);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int errors_ = -1;
    std::string device_;
};

}  // namespace cli_test
