/*
 * Runs a program as a child process and collects its output, exit status, processor time and peak
 * memory. The constructor lays out a temporary folder, the arguments and the environment, then
 * forks; standard output goes to a file there or to a pseudo-terminal. Wait follows the child to
 * its end or to the deadline, reaps it once and keeps the result for later calls. The destructor
 * kills a child nobody waited for and removes the folder, so output must be taken from the result.
 * The free functions send a stop signal and watch it being taken, check what an unprivileged user
 * may run, and pick results apart.
 */
#include "tests/cli/CliProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

extern char** environ;

namespace cli_test {

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// With program name "cli", the error text "cli: bad port\n" gives "bad port". A run that breaks
// one of the conditions gives its status and both outputs instead, so a failed comparison in a
// test shows what happened.
std::string Refusal(const ProcessResult& run, const std::string& programName) {
    const std::string prefix = programName + ": ";
    const std::string usage = "usage: " + programName + " COMMAND [OPTIONS]\nTry '" + programName +
                              " --help' for more.\n";
    const std::size_t end = run.err.find('\n');
    // Without the check, npos + 1 would wrap to 0 and rest would be the whole text.
    const std::string rest = end == std::string::npos ? std::string() : run.err.substr(end + 1);
    if (run.status != 2 || !run.out.empty() || run.err.rfind(prefix, 0) != 0 ||
        end == std::string::npos || (!rest.empty() && rest != usage)) {
        return "status " + std::to_string(run.status) + ", out \"" + run.out + "\", err \"" +
               run.err + "\"";
    }
    return run.err.substr(prefix.size(), end - prefix.size());
}

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b". A carriage return before
// the newline stays on its line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const ProcessOptions& options) {
    // mkdtemp writes the final name into this array, so it must be writable.
    char folderTemplate[] = "/tmp/cli-test-XXXXXX";
    folder_ = mkdtemp(folderTemplate);
    chmod(folder_.c_str(), 0777);
    const std::string outPath = folder_ + "/out";
    const std::string errPath = folder_ + "/err";
    const std::string inPath = folder_ + "/in";
    // The temporary stream is closed at the end of this statement, so the input is complete on
    // disk before the child opens it.
    std::ofstream(inPath) << options.input;

    // Everything the child needs is made before the fork: after it, only system calls.
    std::vector<std::string> argStore{program};
    // The strings are all stored before pointers to them are taken: a vector that grew later would
    // move them and leave argv dangling. The same holds for envStore and envp.
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStore) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> envMap;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t equals = entry.find('=');
        // Only the first '=' separates, so "A=b=c" gives A the value "b=c". The map keeps one
        // entry per name, which lets options.env replace an inherited value.
        if (equals != std::string::npos) envMap[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [key, value] : options.env) envMap[key] = value;
    std::vector<std::string> envStore;
    for (const auto& [key, value] : envMap) envStore.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : envStore) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int terminalSlave = -1;
    if (options.terminal) {
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        if (openpty(&terminalMaster_, &terminalSlave, nullptr, nullptr, &size) != 0) {
            // With both ends at -1 the child writes to the out file, and Wait reads that file.
            terminalMaster_ = terminalSlave = -1;
        }
    }
    // Only a privileged process can change its user, so without root the option has no effect.
    const bool dropToNobody = options.asNobody && geteuid() == 0;
    const std::string workingFolder = options.workingFolder;

    pid_ = fork();
    if (pid_ == 0) {
        const int in = open(inPath.c_str(), O_RDONLY);
        const int out = terminalSlave >= 0 ? terminalSlave
                                           : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0) {
            // _exit skips the exit handlers and stream buffers copied from the test. Status 127
            // stands for a failed setup or execve, 126 for a failed change of user.
            _exit(127);
        }
        // The test's own blocked or ignored signals are not the program's business.
        sigset_t none;
        // A signal mask and an ignored SIGPIPE would both survive execve.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(127);
        // Groups go first and the user last: after setuid the process may no longer change its
        // groups.
        if (dropToNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The child has its own copy. Closing ours lets the master see the hang-up once the program's
    // side is closed.
    if (terminalSlave >= 0) close(terminalSlave);
}

// Wait reaps the killed child before its folder is removed.
Process::~Process() {
    if (!waited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait();
    }
    if (terminalMaster_ >= 0) close(terminalMaster_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void Process::Signal(int signal) const {
    // After a failed fork pid_ is -1, and kill(-1) would signal every process the user may reach.
    if (pid_ > 0) kill(pid_, signal);
}

namespace {

// The signal among those pending for the whole process or one of its threads; nullopt
// once the process has ended.
std::optional<bool> InterruptPending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return std::nullopt;
    // Signal n is bit n - 1 of the mask: SIGINT, 2, gives 0x2.
    const unsigned long long bit = 1ull << (signal - 1);
    bool pending = false;
    // Stays false if the process vanishes before its State line is read. A zombie still has a
    // status file but counts as ended.
    bool alive = false;
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0) alive = line.find("Z (zombie)") == std::string::npos;
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
            // Both labels are 7 characters long; what follows is the mask in hexadecimal.
            pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
        }
    }
    if (!alive) return std::nullopt;
    return pending;
}

}  // namespace

// There is no deadline here: the program must either take the signal or end.
bool InterruptAndWaitTaken(pid_t pid, int signal) {
    if (kill(pid, signal) != 0) return false;
    for (;;) {
        const std::optional<bool> pending = InterruptPending(pid, signal);
        if (!pending) return false;
        if (!*pending) return true;
        // No event tells another process's signal was taken: look again shortly.
        usleep(100);
    }
}

ProcessResult Process::Wait(int timeoutMs) {
    // The child can be reaped only once, so later calls get the stored result.
    if (waited_) return result_;
    // The child's end is an event we can poll, beside the terminal's output.
    const int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Worked out anew each round, so steady terminal output cannot extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            // The killed child is still reaped below, and its status becomes 128 + 9 = 137.
            kill(pid_, SIGKILL);
            break;
        }
        pollfd fds[2] = {{exitFd, POLLIN, 0}, {terminalMaster_, POLLIN, 0}};
        if (poll(fds, terminalMaster_ >= 0 ? 2 : 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            break;
        }
        // A terminal must be read while the program writes, or it fills up and blocks it.
        if (terminalMaster_ >= 0 && (fds[1].revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t n = read(terminalMaster_, buffer, sizeof buffer);
            if (n > 0) terminalBytes_.append(buffer, static_cast<std::size_t>(n));
        }
        if (exitFd < 0 || fds[0].revents != 0) break;
    }
    int waitStatus = 0;
    rusage usage{};
    // wait4 gives the resource use of this child along with its status.
    wait4(pid_, &waitStatus, 0, &usage);
    // User 1.3 s and system 0.2 s add up as 1 + 500000 / 1e6 = 1.5.
    result_.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result_.maxRssKb = usage.ru_maxrss;
    if (exitFd >= 0) close(exitFd);
    if (terminalMaster_ >= 0) {
        // Output may remain after the exit. Non-blocking reads end the loop even if a descendant
        // still holds the terminal open.
        fcntl(terminalMaster_, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        ssize_t n;
        while ((n = read(terminalMaster_, buffer, sizeof buffer)) > 0) {
            terminalBytes_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    waited_ = true;
    result_.status = WIFEXITED(waitStatus)     ? WEXITSTATUS(waitStatus)
                     : WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus)
                                               : -1;
    result_.out = terminalMaster_ >= 0 ? terminalBytes_ : ReadWholeFile(folder_ + "/out");
    result_.err = ReadWholeFile(folder_ + "/err");
    return result_;
}

// The user is changed in a child, so the test keeps its own rights. The child sends back one
// errno, 0 for success, through the pipe.
bool NobodyCanRun(const std::string& program, std::string* why) {
    int report[2];
    if (pipe(report) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        int error = 0;
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            error = errno;
        } else if (access(program.c_str(), X_OK) != 0) {
            error = errno;
        }
        [[maybe_unused]] const ssize_t sent = write(report[1], &error, sizeof error);
        _exit(0);
    }
    // With our write end still open, read would never see the end of the pipe if the child died
    // silent.
    close(report[1]);
    int error = -1;
    const bool heard = child > 0 && read(report[0], &error, sizeof error) == sizeof error;
    close(report[0]);
    // waitpid(-1) would reap any other child of the test.
    if (child > 0) waitpid(child, nullptr, 0);
    if (heard && error == 0) return true;
    if (why != nullptr) {
        *why = "the unprivileged user (uid 65534) cannot reach " + program + ": " +
               (heard ? std::strerror(error) : std::string("no answer from the check"));
    }
    return false;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    // Uses Wait's default limit of 60 seconds; the result is a copy that outlives the process
    // object and its folder.
    Process process(program, args, options);
    return process.Wait();
}

}  // namespace cli_test
