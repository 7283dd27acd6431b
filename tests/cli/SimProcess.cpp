#include "tests/cli/SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/Spawn.h"

namespace cli_test {
namespace {

// Reads fd until it ends or the deadline passes.
std::string ReadUntil(int fd, std::chrono::steady_clock::time_point deadline, bool lineOnly) {
    std::string text;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd in{fd, POLLIN, 0};
        if (left <= 0 || poll(&in, 1, static_cast<int>(left)) <= 0) return text;
        char c[256];
        // One byte at a time for the first line: what follows it is not ours to take.
        const ssize_t n = read(fd, c, lineOnly ? 1 : sizeof c);
        if (n <= 0) return text;
        text.append(c, static_cast<std::size_t>(n));
        if (lineOnly && text.back() == '\n') return text;
    }
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    int err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = testsupport::Spawn(INVERTER_SIM_PATH, args, {in[0], out[1], err[1]});
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    errors_ = err[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    device_ = pid_ > 0 ? ReadUntil(out[0], deadline, true) : std::string();
    if (!device_.empty() && device_.back() == '\n') {
        device_.pop_back();
    } else {
        device_.clear();
    }
    // Nothing more comes on standard output; closing it costs the simulator nothing.
    close(out[0]);
}

SimProcess::~SimProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
    if (errors_ >= 0) close(errors_);
}

SimProcess::End SimProcess::Finish(int timeoutMs) {
    End end;
    if (pid_ <= 0) return end;
    close(input_);
    input_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Standard error ends when the simulator does.
    end.err = ReadUntil(errors_, deadline, false);
    if (std::chrono::steady_clock::now() >= deadline) kill(pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) end.status = WEXITSTATUS(status);
    pid_ = -1;
    return end;
}

}  // namespace cli_test
