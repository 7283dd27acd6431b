// A program started for a test with its standard streams on descriptors the test holds.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// The descriptors that become the program's standard input, output and error; -1 leaves
// the test's own.
struct StandardStreams {
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts program with args (argv[0] is program) in the test's environment. Returns its
// process id, or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            StandardStreams streams);

}  // namespace testsupport
