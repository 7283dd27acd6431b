// A console front end run as a process, the way a technician or a script runs it: its
// arguments, extra environment, standard output to a file or to a terminal of its own,
// standard error to a file, and its exit status.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace cli_test {

struct ProcessResult {
    int status = -1;   // exit status; 128 + n when killed by signal n
    std::string out;   // standard output (with a terminal: what the terminal received)
    std::string err;
    double cpuSeconds = 0;  // user and system time the program took
    long maxRssKb = 0;      // its peak resident memory
};

struct ProcessOptions {
    std::map<std::string, std::string> env;  // set on top of ours
    bool terminal = false;                   // standard output is a pseudo-terminal
    std::string input;                       // standard input (a file)
    bool asNobody = false;                   // when we are root: run as nobody
    std::string workingFolder;               // empty: the test's own
};

class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args,
            const ProcessOptions& options = {});
    ~Process();  // kills a process still running
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // Waits for the end (at most timeoutMs real milliseconds, then kills it).
    ProcessResult Wait(int timeoutMs = 60000);

private:
    pid_t pid_ = -1;
    std::string folder_;
    int terminalMaster_ = -1;
    std::string terminalBytes_;
    bool waited_ = false;
    ProcessResult result_;
};

// Sends SIGINT (or another stop signal) to a running program and returns once the program has taken
// it from its pending signals (false: it ended first). What the program does after this is its own
// doing, not the scheduler's: until its signal thread runs, the signal only waits.
bool InterruptAndWaitTaken(pid_t pid, int signal = 2 /* SIGINT */);

// Whether the unprivileged user (nobody) may run program: a clone of the sources under a
// private folder (root's home) hides the build tree from it. why (if given) says what
// stands in the way.
bool NobodyCanRun(const std::string& program, std::string* why = nullptr);

// Runs to the end.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// How a program refused what it was given before it began: its one error line, without the
// "<program>: " before it, when it ended with status 2, wrote nothing on standard output and
// on standard error nothing but that line and, after a usage error, the short usage. What it
// did instead, otherwise.
std::string Refusal(const ProcessResult& run, const std::string& programName);

std::string ReadWholeFile(const std::string& path);
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace cli_test
