// Both dialog programs started as processes where there is no desktop: one line that names
// the console front end, status 2, and no abort inside Qt; --help and --version answered
// there all the same.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace {

// The default status of -1 also stands when the pipes or the process could not be created, so such
// a failure never passes for an expected 0 or 2.
struct Outcome {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out, err;
};

// Runs the program with args, with the environment of this process less every variable
// that tells Qt where to draw, plus extra.
Outcome RunWithout(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The whole name up to the '=' is compared: "DISPLAY=:0" is dropped, while a variable
        // whose name merely starts with DISPLAY stays.
        const std::string name = text.substr(0, text.find('='));
        if (name != "QT_QPA_PLATFORM" && name != "DISPLAY" && name != "WAYLAND_DISPLAY") {
            environment.push_back(text);
        }
    }
    // Added after the filter, so a test can put back a variable that was just taken out, for
    // instance as "DISPLAY=".
    environment.insert(environment.end(), extra.begin(), extra.end());
    // The pointers are taken only once the vector is complete, as growing it could move the
    // strings. The list must end with a null pointer, as must argv below.
    std::vector<char*> envp;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they were added: its output and error streams
    // become the write ends, then it drops the read ends, which only the parent uses.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // By convention the first argument is the program's own path.
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the reads below would never see the end of the
    // stream and would hang.
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    if (spawned != 0) return outcome;
    // Reads until the end of the stream or an error, then closes the read end.
    auto drain = [](int fd, std::string& into) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, n);
        close(fd);
    };
    drain(out[0], outcome.out);
    drain(err[0], outcome.err);
    int status = 0;
    // Comes after the reads: a child blocked on a full pipe would never exit, and waiting for it
    // first would hang both.
    waitpid(pid, &status, 0);
    // A process ended by a signal, such as an abort inside Qt, gives -1 and so fails the status
    // checks.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(Startup, WithoutADesktopSaysSoInOneLineAndNamesTheConsoleFrontEnd) {
    struct Program {
        const char* path;
        const char* consoleFrontEnd;
    };
    const std::vector<Program> programs = {
        {KESTRUNE_PATH, "kestrune-cli"},
        {VEXA_UPGRADER_PATH, "vexa-upgrader-cli"},
    };
    // Three ways to have no desktop: the variables unset, set but empty, and naming a display that
    // does not answer.
    const std::vector<std::vector<std::string>> environments = {
        {},
        {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
        {"DISPLAY=:97"},  // a display that is not there
    };
    for (const Program& program : programs) {
        for (const auto& extra : environments) {
            SCOPED_TRACE(std::string(program.path) + ": " +
                         (extra.empty() ? "no display variables" : extra.front()));
            const Outcome outcome = RunWithout(program.path, {}, extra);
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(outcome.out, "");
            // Has to stop the test here: for an empty text, size() - 1 below wraps around to the
            // value of npos, and the one-line check would pass.
            ASSERT_FALSE(outcome.err.empty());
            // The first line end must be the last character: "abc\n" has it at 3 with a size of 4.
            // A second line or a missing line end fails.
            EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
            EXPECT_NE(outcome.err.find("desktop"), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.err.find(program.consoleFrontEnd), std::string::npos)
                << outcome.err;
        }
    }
}

TEST(Startup, HelpAndVersionAnswerWithoutADesktopAndOpenNoWindow) {
    struct Program {
        const char* path;
        const char* name;
        const char* consoleFrontEnd;
    };
    const std::vector<Program> programs = {
        {KESTRUNE_PATH, "kestrune", "kestrune-cli"},
        {VEXA_UPGRADER_PATH, "vexa-upgrader", "vexa-upgrader-cli"},
    };
    // The option asked about stands last in args, as the trace below takes its name from
    // args.back().
    struct Ask {
        std::vector<std::string> args;
        bool help;
    };
    // After a Qt option too: the answer comes before Qt sees the command line.
    const std::vector<Ask> asks = {
        {{"--help"}, true}, {{"-h"}, true}, {{"-style", "fusion", "--help"}, true},
        {{"--version"}, false},
    };
    const std::vector<std::vector<std::string>> environments = {
        {},
        {"DISPLAY=:97"},  // a display that is not there: Qt would refuse to start
    };
    for (const Program& program : programs) {
        for (const Ask& ask : asks) {
            for (const auto& extra : environments) {
                SCOPED_TRACE(std::string(program.name) + " " + ask.args.back() + ", " +
                             (extra.empty() ? "no display variables" : extra.front()));
                const Outcome outcome = RunWithout(program.path, ask.args, extra);
                EXPECT_EQ(outcome.status, 0) << outcome.err;
                // Even Qt's complaint about the absent display would show up here, so an empty
                // error stream means that Qt was not started on it.
                EXPECT_EQ(outcome.err, "");
                if (ask.help) {
                    const std::string usage =
                        std::string("usage: ") + program.name + " [--help | --version]\n";
                    // rfind with position 0 tries only the very start of the text, so the usage
                    // line must come first.
                    EXPECT_EQ(outcome.out.rfind(usage, 0), 0u) << outcome.out;
                    EXPECT_NE(outcome.out.find(program.consoleFrontEnd), std::string::npos);
                    EXPECT_NE(outcome.out.find("Exit status: 0"), std::string::npos);
                } else {
                    // The whole output is compared, so any text besides the name and version line
                    // fails.
                    EXPECT_EQ(outcome.out,
                              std::string(program.name) + " " + PROJECT_VERSION + "\n");
                }
            }
        }
    }
}

}  // namespace
