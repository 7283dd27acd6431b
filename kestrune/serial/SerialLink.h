// The command exchange: a command line goes out from the job thread, and the same thread
// takes the reply bytes off the port itself. No thread sits between the device and the
// job: it sleeps in poll() on the port until bytes come, the deadline passes, the port is
// closed or the program ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrune/serial/ReceiveBuffer.h"
#include "platform/SerialDevice.h"

namespace kestrune {

class SerialLink {
public:
    static constexpr std::size_t kReplySize = 512;
    static constexpr uint32_t kWriteWaitMs = 1000;

    // Takes what has arrived into the ring: chunks of 128 bytes, again while a chunk came
    // back full. The count stored, or -1 when the port is gone or closed.
    int ReceiveEventHandler();

    // Drops what arrived before the command, writes it and waits up to waitMs for the
    // first reply bytes; true if some came.
    bool WriteCommand(const void* bytes, std::size_t count, uint32_t waitMs);
    std::size_t ReadBytes(uint8_t* destination, std::size_t n, uint32_t timeoutMs);
    // destination holds destinationSize bytes; the line is NUL-terminated in it. A line
    // that does not fit (with its NUL) is no line: 0, and nothing is stored beyond the
    // destination. ReadBytes and ReadLine return early once a shutdown is requested or
    // the device has gone away.
    std::size_t ReadLine(char* destination, std::size_t destinationSize, uint32_t timeoutMs);
    // What the device said after the last carriage return of a line's chunk is the start
    // of its next reply: the next ReadLine begins with it. A fresh port, a purge of what
    // came before a command, or a binary read forgets it.
    void ForgetRest() { rest_.clear(); }
    // The command, then its reply line within timeoutMs (the job's reply time-out).
    std::size_t TransactLine(const char* command, char (&reply)[kReplySize], uint32_t timeoutMs);
    bool ExpectReply(const char* command, const char* expectedPrefix, uint32_t timeoutMs);

    // The adapter was pulled (or the line hung up): no exchange can succeed any more, so
    // a job ends instead of waiting out its retries.
    bool DeviceLost() const { return serialPort.Lost(); }
    // How many commands the port refused to write so far: a step that must know whether
    // its command went out compares the count before and after.
    uint32_t WriteFailures() const { return writeFailures_.load(); }

    // Exit: from here on nothing goes out (a command that a woken job would send next is
    // refused) and OpenPort opens nothing; then the port is closed, which wakes the job.
    void Stop();
    bool Stopped() const { return stopped_.load(); }

    platform::SerialDevice serialPort;
    ReceiveBuffer receiveBuffer;

private:
    // Sleeps until bytes are there and takes them; false at the deadline, on a shutdown,
    // or when the device is gone. A port that is closed waits out the time instead, as a
    // write that failed leaves its read to its time-out.
    bool WaitAndReceive(uint32_t timeoutMs);

    std::atomic<bool> stopped_{false};
    std::atomic<uint32_t> writeFailures_{0};
    std::string rest_;  // the job thread's alone
};

}  // namespace kestrune
