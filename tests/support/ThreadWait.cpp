#include "tests/support/ThreadWait.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport {
namespace {

// The thread's state letter (R, S, D, ...) from its stat line; the name before it may hold
// blanks and parentheses, so the state is read after the last ')'.
char StateOf(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return '?';
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return '?';
    return line[close + 2];
}

// The number of the system call the thread is in, -1 when running or unknown.
long SyscallOf(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    if (!(in >> first)) return -1;
    std::istringstream number(first);
    long value = -1;
    return number >> value ? value : -1;
}

bool IsCall(long number, WaitCall call) {
    switch (call) {
        case WaitCall::Futex:
            return number == SYS_futex;
        case WaitCall::Poll:
            return number == SYS_poll || number == SYS_ppoll || number == SYS_select ||
                   number == SYS_pselect6 || number == SYS_epoll_wait || number == SYS_epoll_pwait;
    }
    return false;
}

}  // namespace

int ThisThreadId() {
    return static_cast<int>(syscall(SYS_gettid));
}

bool WaitUntilAsleepIn(int tid, WaitCall call, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Asleep and still in the call at a second look: not a thread on its way through.
        if (StateOf(tid) == 'S' && IsCall(SyscallOf(tid), call) && StateOf(tid) == 'S') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

}  // namespace testsupport
