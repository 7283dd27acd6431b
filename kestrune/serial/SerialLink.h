// The command exchange: a command line goes out from the job thread, the reply is
// collected by the dialog's thread and handed over through dataEvent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kestrune/job/JobState.h"
#include "kestrune/serial/ReceiveBuffer.h"
#include "platform/Event.h"
#include "platform/SerialKit.h"

namespace kestrune {

class SerialLink {
public:
    static constexpr std::size_t kReplySize = 512;
    static constexpr uint32_t kWriteWaitMs = 1000;

    explicit SerialLink(JobState& job) : job_(job) {}

    // Dialog thread: the kit's notification (event bits | error bits << 16). Returns 0.
    uint32_t ReceiveEventHandler(uint32_t param);

    // Job thread.
    bool WriteCommand(const void* bytes, std::size_t count, uint32_t waitMs);
    std::size_t ReadBytes(uint8_t* destination, std::size_t n, uint32_t timeoutMs);
    // destination holds destinationSize bytes; the line is NUL-terminated in it. A line
    // that does not fit (with its NUL) is no line: 0, and nothing is stored beyond the
    // destination. ReadBytes and ReadLine return early once a shutdown is requested.
    std::size_t ReadLine(char* destination, std::size_t destinationSize, uint32_t timeoutMs);
    std::size_t TransactLine(const char* command, char (&reply)[kReplySize]);
    bool ExpectReply(const char* command, const char* expectedPrefix);

    platform::SerialKit serialPort;
    ReceiveBuffer receiveBuffer;
    platform::ManualResetEvent writeDoneEvent;
    platform::ManualResetEvent dataEvent;

private:
    JobState& job_;
};

}  // namespace kestrune
