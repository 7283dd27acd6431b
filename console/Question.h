// The questions a dialog asks before a job ("are you sure?"), on a console: --yes answers
// them; without it they are asked on the terminal; a script, whose input is no terminal,
// cannot answer, and its run is refused before anything is sent.
#pragma once

#include <string>

namespace console {

enum class Answer { Yes, No, NotATerminal };
// Asks question on standard error and reads the answer from standard input, which must be
// a terminal (a script gets NotATerminal, never a guess). Only "y" or "yes" is Yes; a
// shutdown request while waiting is No.
Answer AskOnTerminal(const std::string& question);

// Whether a run whose job asks first can have its answer: --yes given, or input from a
// terminal.
bool CanAnswer(bool yes);
// The one refusal of a run that asks first with nobody to answer: "<command> asks first:
// give --yes when input is no terminal".
std::string GiveYesRefusal(const std::string& command);

}  // namespace console
