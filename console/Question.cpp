#include "console/Question.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/Clock.h"

namespace console {

Answer AskOnTerminal(const std::string& question) {
    if (isatty(STDIN_FILENO) != 1) return Answer::NotATerminal;
    const std::string prompt = question + " [y/N] ";
    [[maybe_unused]] const ssize_t shown = write(STDERR_FILENO, prompt.data(), prompt.size());
    std::string answer;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {platform::ShutdownWakeFd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return Answer::No;
        }
        if (fds[1].revents != 0 || platform::ShutdownRequested()) return Answer::No;
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        if (answer.size() < 16) answer += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
    return answer == "y" || answer == "yes" ? Answer::Yes : Answer::No;
}

bool CanAnswer(bool yes) {
    return yes || isatty(STDIN_FILENO) == 1;
}

std::string GiveYesRefusal(const std::string& command) {
    return command + " asks first: give --yes when input is no terminal";
}

}  // namespace console
