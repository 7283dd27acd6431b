/*
 * Starts a program through posix_spawn, laying the caller's descriptors over its standard streams,
 * and reports a failed start as -1.
 */
#include "tests/support/Spawn.h"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            StandardStreams streams) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int wanted[3] = {streams.in, streams.out, streams.err};
    for (int fd = 0; fd < 3; ++fd) {
        // A negative entry adds no action, so the child inherits that stream unchanged.
        if (wanted[fd] >= 0) posix_spawn_file_actions_adddup2(&actions, wanted[fd], fd);
    }
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argStore, which must stay unchanged until posix_spawn returns.
    for (std::string& arg : argStore) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace testsupport
