// One serial device, opened exclusively in raw 8N1, with no thread of its own: the job
// thread that owns the exchange writes, waits for input and reads on it, so no thread sits
// between the device and the job. Both programs build their exchange rules on top.
//
// Results follow the kit's convention: 0 (or a count) is success, -1 an error whose words
// LastError() gives (with the OS error). Nothing throws.
//
// Threads: one thread (the job's) writes, waits and reads. Close may come from any thread
// at any time (the dialog's Exit): it wakes a wait or a write in progress, waits for it to
// leave the device, and from then on every operation fails without touching the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class SerialDevice {
public:
    // What WaitReadable saw.
    enum class Wait {
        Readable,  // bytes are waiting (or the line reports a hang-up: Read tells)
        TimedOut,
        Interrupted,  // shutdown requested or the device is being closed
        Failed,       // the device went away or poll failed; LastError says which
    };

    SerialDevice();
    ~SerialDevice();  // closes
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device that the COM name maps to (ComMap.h), or a device path given as is
    // (a name that starts with "/"): exclusive, raw, no flow control, 8N1 at baud, settings
    // read back. Bytes that were queued before the open are dropped.
    int Open(const std::string& name, uint32_t baud = 2400);
    // Line speed, 8 data bits, no parity, one stop bit; read back to confirm.
    int Setup(uint32_t baud);
    // Hands every byte to the kernel (waiting while its output queue is full). With drain,
    // returns only once the kernel has sent them on (tcdrain).
    int Write(const void* bytes, std::size_t count, bool drain = false);
    // Sleeps in poll() until input is waiting, timeoutMs clock milliseconds have passed
    // (scaled like every wait of the platform), the device is closed or a shutdown is
    // requested.
    Wait WaitReadable(uint32_t timeoutMs);
    // Takes up to max bytes that have already arrived; never waits. The count (0 when
    // nothing is there) or -1 (the device went away, or it is not open).
    int Read(void* buffer, std::size_t max);
    // Bytes the kernel holds for us, unread (0 on any error).
    std::size_t InputQueued();
    // Drops everything received and not yet read.
    void PurgeInput();
    // Closes the device, restoring its original line settings (not on a line that has
    // gone away). Safe from any thread; a second Close does nothing.
    void Close();

    bool IsOpen() const;
    // The line hung up or failed with EIO: the adapter was pulled.
    bool Lost() const;
    std::string LastError() const;
    std::string DevicePath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
