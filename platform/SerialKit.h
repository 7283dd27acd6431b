// The serial port kit: one port, opened exclusively in raw 8N1, with a listener thread
// that posts a notification to the dialog's thread whenever bytes have arrived.
//
// Results follow the kit's convention: 0 is success, anything else an error whose words
// LastError() gives (with the OS error). Nothing throws.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/DialogThread.h"
#include "platform/Event.h"

namespace platform {

// Event bits (low 16 bits of the notification) and error bits (high 16 bits).
inline constexpr uint32_t EvRxChar = 0x0001;  // bytes received
inline constexpr uint32_t EvBreak = 0x0040;
inline constexpr uint32_t EvErr = 0x0080;  // a line error; the error bits say which
inline constexpr uint32_t ErrOverrun = 0x0002;
inline constexpr uint32_t ErrFrame = 0x0008;
inline constexpr uint32_t ErrDeviceLost = 0x8000;  // the device went away (adapter pulled)

class SerialKit {
public:
    // Runs on the dialog's thread; param = event bits | error bits << 16.
    using Notify = std::function<void(uint32_t param)>;

    SerialKit();
    ~SerialKit();  // closes
    SerialKit(const SerialKit&) = delete;
    SerialKit& operator=(const SerialKit&) = delete;

    // Opens the device that the COM name maps to (ComMap.h), or a device path given as is
    // (a name that starts with "/"). Exclusive, raw, no flow control, at 2400 8N1 until
    // Setup. Starts the listener, which posts notify to dialog for every event.
    int Open(const std::string& name, DialogThread& dialog, Notify notify);
    // Line speed, 8 data bits, no parity, one stop bit; read back to confirm.
    int Setup(uint32_t baud);
    // Writes the bytes and sets done when they have been handed to the device. The
    // completion is reported through done also when the write finishes at once.
    int Write(const void* bytes, std::size_t count, ManualResetEvent& done);
    // Takes up to max bytes that have already arrived; never waits. Returns the count
    // (0 when nothing is there) or -1 on an error.
    int Read(void* buffer, std::size_t max);
    // Stops the listener and closes the device, restoring its original line settings.
    void Close();
    bool IsOpen() const;

    std::string LastError() const;
    std::string DevicePath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
