// The operator's starts: a lane's number and Enter ("all" for every lane), read from
// standard input whenever it has something. On a terminal under the live table
// the keys are not echoed by the terminal (the echo would land inside the table); the
// table's status line shows what has been typed instead. The terminal's settings are
// restored when this goes.
#pragma once

#include <string>
#include <vector>

#include "platform/Terminal.h"

namespace station::cli {

class OperatorInput {
public:
    // quietKeys: take the keys one by one without the terminal's echo (standard input is a
    // terminal and the table is drawn).
    explicit OperatorInput(bool quietKeys);
    ~OperatorInput();
    OperatorInput(const OperatorInput&) = delete;
    OperatorInput& operator=(const OperatorInput&) = delete;

    // Until the input has ended.
    bool Open() const { return open_; }
    // Reads what is there; the whole lines typed, without their line ends.
    std::vector<std::string> Take();
    // What has been typed of the next line.
    const std::string& Typing() const { return pending_; }

private:
    bool open_ = true;
    platform::QuietKeys keys_;
    std::string pending_;
};

}  // namespace station::cli
