/*
 * Gets a yes or no from the person at the terminal, with everything but a clear yes counting as
 * no.
 */
#include "console/Question.h"

#include <cctype>

#include "platform/ShutdownRequest.h"
#include "platform/Terminal.h"

namespace console {

Answer AskOnTerminal(const std::string& question) {
    if (!platform::IsTerminal(0)) return Answer::NotATerminal;
    const std::string prompt = question + " [y/N] ";
    // The prompt goes to standard error, apart from what the run writes to standard output.
    platform::WriteStream(2, prompt.data(), prompt.size());
    std::string answer;
    for (;;) {
        if (platform::WaitForInput(true, -1) != platform::InputWait::Ready ||
            platform::ShutdownRequested()) {
            return Answer::No;
        }
        char c = 0;
        const int n = platform::ReadInput(&c, 1);
        // A failed read goes back to the wait, where a shutdown request is noticed.
        if (n < 0) continue;
        // End of input closes the answer like Enter; nothing typed means No.
        if (n == 0 || c == '\n') break;
        if (answer.size() < 16) answer += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
    return answer == "y" || answer == "yes" ? Answer::Yes : Answer::No;
}

bool CanAnswer(bool yes) {
    return yes || platform::IsTerminal(0);
}

std::string GiveYesRefusal(const std::string& command) {
    return command + " asks first: give --yes when input is no terminal";
}

}  // namespace console
