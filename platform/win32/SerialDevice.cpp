// The serial device on Windows: \\.\COMn opened exclusively (the system refuses a second
// open of a COM port), overlapped, so that a wait or a write can be woken by Close and by a
// shutdown. A wait is an overlapped one-byte read under the timeouts that make a read
// return as soon as a byte is there (ReadIntervalTimeout and ReadTotalTimeoutMultiplier at
// MAXDWORD): no event loop between the line and the job, and unlike WaitCommEvent it
// behaves the same under Wine, where that call was seen to complete at once with no event.
// The wait keeps its own deadline as well.
#include "platform/SerialDevice.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Clock.h"
#include "platform/ComMap.h"
#include "platform/Diagnostics.h"
#include "platform/ShutdownRequest.h"
#include "platform/SystemNames.h"
#include "platform/win32/WakeEvent.h"
#include "platform/win32/Wide.h"

namespace platform {
namespace {

// A write that makes no progress for this long is given up (a stuck adapter).
constexpr DWORD kWriteStallMs = 5000;
constexpr uint32_t kRates[] = {300,   600,   1200,  2400,   4800,  9600,
                               19200, 38400, 57600, 115200, 230400};

// The rate must match exactly: 115200 passes and 14400 is refused. Open and Setup ask this before
// they change a line setting.
bool Offered(uint32_t baud) {
    return std::find(std::begin(kRates), std::end(kRates), baud) != std::end(kRates);
}

std::string OsError(const std::string& what, DWORD error) {
    return what + ": " + SystemErrorText(error);
}

// The errors of a line whose USB adapter was pulled.
bool IsLossError(DWORD error) {
    // Access denied counts as a loss here because the port is already open; in Open the same error
    // means that another program holds it.
    return error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_NOT_CONNECTED ||
           error == ERROR_GEN_FAILURE || error == ERROR_ACCESS_DENIED ||
           error == ERROR_DEVICE_REMOVED || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_INVALID_HANDLE || error == ERROR_NOT_READY;
}

// Raw 8N1 at baud, no flow control of either kind, no character replaced or dropped.
void MakeRawLine(DCB& line, uint32_t baud) {
    // Fields not set here, such as the XON and XOFF limits, keep the values the caller read from
    // the driver, so line must come from GetCommState.
    line.BaudRate = baud;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    // DTR and RTS are raised and held, not used for handshaking.
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fDsrSensitivity = FALSE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    // With this on, a framing or overrun error would stop reads and writes until ClearCommError
    // was called.
    line.fAbortOnError = FALSE;
}

// Compares what decides whether bytes pass unchanged: rate, frame and the main flow-control
// switches. DTR, RTS and the rest are not checked, so a driver that alters those still passes.
bool LineIs(const DCB& got, uint32_t baud) {
    return got.BaudRate == baud && got.ByteSize == 8 && got.Parity == NOPARITY &&
           got.StopBits == ONESTOPBIT && !got.fOutxCtsFlow && !got.fOutX && !got.fInX;
}

}  // namespace

// The port's state, shared by calls on several threads. Reads and writes run outside the mutex on
// a copy of the handle, between Enter and Leave, so a slow line does not block the other calls.
// Close may free the handle only when those calls have left.
struct SerialDevice::Impl {
    std::mutex lifecycle;  // Open, Setup and Close one at a time; taken before mutex

    mutable std::mutex mutex;  // guards every field below
    std::condition_variable usersDone;
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;  // set from the moment Close begins
    std::string path;
    // The settings found at Open, put back by Close. Setup does not touch them, so a change of
    // rate does not alter what is restored.
    DCB original{};
    COMMTIMEOUTS originalTimeouts{};
    bool closing = false;
    // Set by a call that met a loss error, and kept until Close. Enter refuses while it is set, so
    // a replugged adapter needs a Close and a new Open.
    bool lost = false;
    // Read once at Open; a change of the trace setting takes effect at the next Open.
    bool trace = false;
    // Calls that have entered and not yet left. Close waits for 0.
    int activeUsers = 0;
    std::string lastError;
    std::string pending;  // taken by a wait's one-byte read, not yet handed out

    // Takes the mutex itself, so it must not be called with the mutex held; Setup holds it and
    // therefore writes lastError directly.
    int Fail(const std::string& text) {
        std::lock_guard lock(mutex);
        lastError = text;
        return -1;
    }
    // Hands out the handle and counts the caller as a user. Each true must be followed by exactly
    // one Leave, or Close waits forever; after false there must be none.
    bool Enter(HANDLE& outHandle, HANDLE& outStop, bool& outTrace) {
        std::lock_guard lock(mutex);
        if (handle == INVALID_HANDLE_VALUE || closing) {
            lastError = "the port is not open";
            return false;
        }
        if (lost) {
            lastError = path + ": the device went away";
            return false;
        }
        ++activeUsers;
        outHandle = handle;
        outStop = stop;
        outTrace = trace;
        return true;
    }
    // Ends what Enter began; the handle must not be used afterwards. An empty error leaves the
    // last text in place, and deviceLost can set lost but not clear it.
    void Leave(const std::string& error = {}, bool deviceLost = false) {
        {
            std::lock_guard lock(mutex);
            --activeUsers;
            if (!error.empty()) lastError = error;
            lost = lost || deviceLost;
        }
        usersDone.notify_all();
    }
};

SerialDevice::SerialDevice() : impl_(std::make_unique<Impl>()) {}

SerialDevice::~SerialDevice() {
    Close();
}

int SerialDevice::Open(const std::string& name, uint32_t baud) {
    std::lock_guard life(impl_->lifecycle);
    {
        // The mutex is let go again at once, because Fail takes it further down. The answer stays
        // true without it, since lifecycle keeps out another Open.
        std::lock_guard lock(impl_->mutex);
        if (impl_->handle != INVALID_HANDLE_VALUE) {
            impl_->lastError = impl_->path + " is already open";
            return -1;
        }
    }
    if (!Offered(baud))
        return impl_->Fail(std::to_string(baud) + " baud is not a rate the port offers");
    // A device path is used as it is; other names go through ComDevicePath, where an empty result
    // means no device is known.
    const std::string path = IsDevicePath(name) ? name : ComDevicePath(name);
    if (path.empty()) return impl_->Fail("no serial device is known for \"" + name + "\"");

    const HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // The share mode of 0 asks for exclusive use, so these two errors are reported as a port
        // held elsewhere.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            return impl_->Fail(path + " is in use by another program");
        }
        return impl_->Fail(OsError("open " + path, error));
    }
    auto giveUp = [&](const std::string& text) {
        CloseHandle(handle);
        return impl_->Fail(text);
    };
    DCB original{};
    original.DCBlength = sizeof original;
    COMMTIMEOUTS originalTimeouts{};
    if (GetCommState(handle, &original) == 0 || GetCommTimeouts(handle, &originalTimeouts) == 0) {
        return giveUp(OsError(path + " is not a serial port", GetLastError()));
    }
    // Puts the port back as it was found before closing it. Callers build the text, with
    // GetLastError in it, before this body runs, so the calls here cannot overwrite the error
    // being reported.
    auto undo = [&](const std::string& text) {
        SetCommState(handle, &original);
        SetCommTimeouts(handle, &originalTimeouts);
        return giveUp(text);
    };
    DCB line = original;
    MakeRawLine(line, baud);
    if (SetCommState(handle, &line) == 0) return undo(OsError("set up " + path, GetLastError()));
    // A driver may report success for a setting it did not take, so the line is read back and
    // compared.
    DCB check{};
    check.DCBlength = sizeof check;
    if (GetCommState(handle, &check) == 0 || !LineIs(check, baud)) {
        return undo(path + ": the driver did not keep the raw " + std::to_string(baud) +
                    " 8N1 settings");
    }
    // Set once: a read returns with the first byte there is, or as soon as one comes (the
    // waits end it at their own deadlines); a read of what is queued returns at once.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, MAXDWORD - 1, 0, 0};
    if (SetCommTimeouts(handle, &timeouts) == 0)
        return undo(OsError("set up " + path, GetLastError()));
    // Bytes that came while nobody had the port open are stale.
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_RXABORT);
    // Manual reset, so that one SetEvent in Close wakes each call that waits on it, and a call
    // that looks later still sees it.
    const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop == nullptr) return undo(OsError("CreateEvent", GetLastError()));

    // The fields are filled in together, after the last step that can fail. Until then other calls
    // see a closed port, and a failed Open leaves nothing behind but lastError.
    std::lock_guard lock(impl_->mutex);
    impl_->handle = handle;
    impl_->stop = stop;
    impl_->path = path;
    impl_->original = original;
    impl_->originalTimeouts = originalTimeouts;
    impl_->closing = false;
    impl_->lost = false;
    impl_->trace = WireTraceEnabled();
    impl_->activeUsers = 0;
    impl_->lastError.clear();
    impl_->pending.clear();
    return 0;
}

// Changes the rate of an open port. It holds the mutex from start to end and so is not counted as
// a user; calls that want to enter meanwhile wait for it.
int SerialDevice::Setup(uint32_t baud) {
    std::lock_guard life(impl_->lifecycle);
    std::lock_guard lock(impl_->mutex);
    if (impl_->handle == INVALID_HANDLE_VALUE || impl_->closing) {
        impl_->lastError = "the port is not open";
        return -1;
    }
    if (!Offered(baud)) {
        impl_->lastError = std::to_string(baud) + " baud is not a rate the port offers";
        return -1;
    }
    DCB line{};
    line.DCBlength = sizeof line;
    if (GetCommState(impl_->handle, &line) == 0) {
        impl_->lastError = OsError("read the settings of " + impl_->path, GetLastError());
        return -1;
    }
    MakeRawLine(line, baud);
    if (SetCommState(impl_->handle, &line) == 0) {
        impl_->lastError =
            OsError("set " + impl_->path + " to " + std::to_string(baud), GetLastError());
        return -1;
    }
    // Read back for the same reason as in Open.
    DCB check{};
    check.DCBlength = sizeof check;
    if (GetCommState(impl_->handle, &check) == 0 || !LineIs(check, baud)) {
        impl_->lastError =
            impl_->path + ": the driver did not keep " + std::to_string(baud) + " 8N1";
        return -1;
    }
    return 0;
}

// Returns 0 when the driver has taken the whole of bytes, or with drain when they have been sent,
// and -1 with lastError set otherwise. After -1 a part may already have gone out, and the count is
// not reported.
int SerialDevice::Write(const void* bytes, std::size_t count, bool drain) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;
    bool trace = false;
    if (!impl_->Enter(handle, stop, trace)) return -1;
    if (trace) WireTrace("TX", bytes, count);

    std::string error;
    bool deviceLost = false;
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const auto* p = static_cast<const char*>(bytes);
    std::size_t left = count;
    while (left > 0 && error.empty()) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = done;
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 16));
        if (WriteFile(handle, p, chunk, &written, &overlapped) == 0) {
            const DWORD why = GetLastError();
            if (why != ERROR_IO_PENDING) {
                deviceLost = IsLossError(why);
                // The path is read without the mutex. That holds because Open alone writes it,
                // Open refuses while the handle is set, and Close cannot clear the handle before
                // this call leaves.
                error = OsError("write to " + impl_->path, why);
                break;
            }
            // The finished write stands first, so if it and stop are both set, the write counts as
            // done.
            const HANDLE waits[2] = {done, stop};
            const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kWriteStallMs);
            if (woke != WAIT_OBJECT_0) {
                // Cancelling is only a request. The waiting GetOverlappedResult makes sure the
                // driver has let go of overlapped, a local here, before the loop is left and done
                // is closed.
                CancelIoEx(handle, &overlapped);
                GetOverlappedResult(handle, &overlapped, &written, TRUE);
                error = woke == WAIT_OBJECT_0 + 1
                            ? "the port was closed during the write"
                            : "the port took no bytes for " + std::to_string(kWriteStallMs / 1000) +
                                  " s; write abandoned";
                break;
            }
            if (GetOverlappedResult(handle, &overlapped, &written, FALSE) == 0) {
                const DWORD failed = GetLastError();
                deviceLost = IsLossError(failed);
                error = deviceLost ? impl_->path + ": the device went away during the write"
                                   : OsError("write to " + impl_->path, failed);
                break;
            }
        }
        p += written;
        left -= written;
    }
    CloseHandle(done);
    // Draining blocks until the driver has sent what it holds, so it is skipped after an error.
    if (error.empty() && drain && FlushFileBuffers(handle) == 0) {
        const DWORD why = GetLastError();
        deviceLost = IsLossError(why);
        error = OsError("drain " + impl_->path, why);
    }
    impl_->Leave(error, deviceLost);
    return error.empty() ? 0 : -1;
}

// Waits until a byte can be read, the time is up, or Close or a shutdown breaks in. The byte that
// ends the wait is already taken from the driver, so it is kept in pending, where Read,
// InputQueued and PurgeInput take account of it.
SerialDevice::Wait SerialDevice::WaitReadable(uint32_t timeoutMs) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;
    bool trace = false;
    if (ShutdownRequested()) return Wait::Interrupted;
    if (!impl_->Enter(handle, stop, trace)) {
        // Enter refuses for two reasons, told apart here: a closed or closing port is an
        // interruption, a lost device a failure.
        std::lock_guard lock(impl_->mutex);
        return impl_->closing || impl_->handle == INVALID_HANDLE_VALUE ? Wait::Interrupted
                                                                       : Wait::Failed;
    }
    bool waiting = false;
    {
        std::lock_guard lock(impl_->mutex);
        // A byte kept from an earlier wait answers this one, so repeated waits without a Read do
        // not pile up more bytes in pending.
        waiting = !impl_->pending.empty();
    }
    if (waiting) {
        impl_->Leave();
        return Wait::Readable;
    }
    const auto deadline = std::chrono::steady_clock::now() + RealDuration(timeoutMs);
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Wait result = Wait::TimedOut;
    std::string error;
    bool deviceLost = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // At least 1 ms, so a timeout of 0, or 0.4 ms left over, still gives the read a chance to
        // finish. The upper bound stays below INFINITE, which would switch the deadline off.
        const DWORD leftMs = static_cast<DWORD>(std::clamp<long long>(left.count(), 1, 0x7FFFFFFE));
        OVERLAPPED overlapped{};
        overlapped.hEvent = done;
        ResetEvent(done);
        char byte = 0;
        DWORD got = 0;
        BOOL finished = ReadFile(handle, &byte, 1, &got, &overlapped);
        DWORD why = finished ? ERROR_SUCCESS : GetLastError();
        if (!finished && why == ERROR_IO_PENDING) {
            // The deadline is kept here too: a driver (Wine's, for one) may not end such a
            // read at its total time-out.
            const HANDLE waits[3] = {done, stop, EventOf(ShutdownWake())};
            const DWORD woke = WaitForMultipleObjects(3, waits, FALSE, leftMs);
            // A byte can arrive between the wake and the cancel. The result is therefore fetched,
            // and waited for, in each case: with got at 1 the byte is kept below, even if the time
            // was up or Close had begun.
            if (woke != WAIT_OBJECT_0) CancelIoEx(handle, &overlapped);
            finished = GetOverlappedResult(handle, &overlapped, &got, TRUE);
            why = finished ? ERROR_SUCCESS : GetLastError();
            if (woke != WAIT_OBJECT_0 && woke != WAIT_TIMEOUT && got == 0) {
                result = Wait::Interrupted;
                break;
            }
        }
        // An aborted read is not a fault of the line: the cancel above or the purge in Close ended
        // it. The checks further down decide what it means.
        if (!finished && why != ERROR_OPERATION_ABORTED) {
            deviceLost = IsLossError(why);
            error = deviceLost ? impl_->path + ": the device went away"
                               : OsError("wait for " + impl_->path, why);
            result = Wait::Failed;
            break;
        }
        if (got == 1) {
            std::lock_guard lock(impl_->mutex);
            impl_->pending.push_back(byte);
            result = Wait::Readable;
            break;
        }
        // Reached when the read ended without a byte. A Close or shutdown is reported before the
        // deadline is looked at; if neither holds and time is left, a new read begins.
        if (ShutdownRequested() || WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
            result = Wait::Interrupted;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    CloseHandle(done);
    impl_->Leave(error, deviceLost);
    return result;
}

// Takes what is there and does not wait for more: 0 means nothing has come, -1 an error. With 1
// byte in pending, 7 queued in the driver and max 16, it returns 8.
int SerialDevice::Read(void* buffer, std::size_t max) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;
    bool trace = false;
    if (!impl_->Enter(handle, stop, trace)) return -1;
    auto* out = static_cast<char*>(buffer);
    std::size_t count = 0;
    {
        // The pending byte came before those still in the driver, so it goes out first to keep the
        // order.
        std::lock_guard lock(impl_->mutex);
        count = std::min(max, impl_->pending.size());
        std::copy_n(impl_->pending.begin(), count, out);
        impl_->pending.erase(0, count);
    }
    std::string error;
    bool deviceLost = false;
    DWORD errors = 0;
    COMSTAT status{};
    // ClearCommError also tells how many bytes are queued. It is skipped when pending has already
    // filled the buffer.
    if (count < max && ClearCommError(handle, &errors, &status) == 0) {
        const DWORD why = GetLastError();
        deviceLost = IsLossError(why);
        error = deviceLost ? impl_->path + ": the device went away"
                           : OsError("read from " + impl_->path, why);
    } else if (count < max && status.cbInQue > 0) {
        // Only what is queued: under these timeouts such a read returns at once.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(max - count, status.cbInQue));
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD got = 0;
        BOOL ok = ReadFile(handle, out + count, want, &got, &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING)
            ok = GetOverlappedResult(handle, &overlapped, &got, TRUE);
        const DWORD why = ok ? ERROR_SUCCESS : GetLastError();
        CloseHandle(overlapped.hEvent);
        if (!ok) {
            deviceLost = IsLossError(why);
            error = deviceLost ? impl_->path + ": the device went away"
                               : OsError("read from " + impl_->path, why);
        }
        count += got;
    }
    if (count > 0 && trace) WireTrace("RX", out, count);
    if (count > 0) error.clear();  // what came is handed out; the loss shows at the next call
    // The loss is recorded only if nothing is handed out. With 1 pending byte and a failed query
    // the call returns 1 and lost stays as it was; the next call meets the device again and
    // reports the error.
    impl_->Leave(error, deviceLost && count == 0);
    return !error.empty() && count == 0 ? -1 : static_cast<int>(count);
}

// Counts the driver's queue plus pending, so a byte taken by a wait is not missed. A port that
// cannot be entered gives 0, the same as an empty one.
std::size_t SerialDevice::InputQueued() {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;
    bool trace = false;
    if (!impl_->Enter(handle, stop, trace)) return 0;
    DWORD errors = 0;
    COMSTAT status{};
    std::size_t waiting = ClearCommError(handle, &errors, &status) != 0 ? status.cbInQue : 0;
    {
        std::lock_guard lock(impl_->mutex);
        waiting += impl_->pending.size();
    }
    impl_->Leave();
    return waiting;
}

void SerialDevice::PurgeInput() {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;
    bool trace = false;
    if (!impl_->Enter(handle, stop, trace)) return;
    PurgeComm(handle, PURGE_RXCLEAR);
    {
        // Without this, a byte taken by an earlier wait would outlive the purge and be read as the
        // start of the next answer.
        std::lock_guard lock(impl_->mutex);
        impl_->pending.clear();
    }
    impl_->Leave();
}

// Refuses new calls, wakes those under way, waits for them to leave, and only then restores the
// settings and frees the handles. Closing a closed port does nothing.
void SerialDevice::Close() {
    std::lock_guard life(impl_->lifecycle);
    std::unique_lock lock(impl_->mutex);
    if (impl_->handle == INVALID_HANDLE_VALUE) return;
    // Set before the wake, so a call that returns and tries again is refused and the count can
    // reach 0.
    impl_->closing = true;
    SetEvent(impl_->stop);
    // A write held up by a stuck line ends when its output is thrown away.
    PurgeComm(impl_->handle, PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXABORT);
    // The wait lets go of the mutex, which Leave needs to count down. Lifecycle stays held, so no
    // Open or Setup gets in between.
    impl_->usersDone.wait(lock, [this] { return impl_->activeUsers == 0; });
    // A lost device cannot take its settings back, so the restore is left out.
    if (!impl_->lost) {
        PurgeComm(impl_->handle, PURGE_RXCLEAR);
        SetCommState(impl_->handle, &impl_->original);
        SetCommTimeouts(impl_->handle, &impl_->originalTimeouts);
    }
    CloseHandle(impl_->handle);
    CloseHandle(impl_->stop);
    impl_->handle = INVALID_HANDLE_VALUE;
    impl_->stop = nullptr;
    // Enter goes on refusing, now because the handle is invalid. The path and lastError are kept
    // for the caller.
    impl_->closing = false;
    impl_->lost = false;
    impl_->pending.clear();
}

// Still true for a lost device until Close is called; ask Lost as well to know whether the port
// can be used.
bool SerialDevice::IsOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->handle != INVALID_HANDLE_VALUE && !impl_->closing;
}

// Close clears this, so it must be asked before closing.
bool SerialDevice::Lost() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lost;
}

// A success does not clear the text, except in Open, so it is worth reading just after a call has
// failed.
std::string SerialDevice::LastError() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastError;
}

// Empty before the first successful Open; after Close it still names the last port.
std::string SerialDevice::DevicePath() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->path;
}

}  // namespace platform
