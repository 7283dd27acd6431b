// The serial device on POSIX termios. Everything that knows about the kernel's tty layer
// (exclusive opens, locks, line settings, hang-ups, drains) lives in this file.
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

#include "platform/Clock.h"
#include "platform/ComMap.h"
#include "platform/Diagnostics.h"
#include "platform/PortList.h"
#include "platform/ShutdownRequest.h"
#include "platform/posix/LineSpeed.h"
#include "platform/posix/WakeFd.h"

namespace platform {
namespace {

// A write that makes no progress for this long is given up: the device no longer takes
// bytes (a stuck adapter), and the job must not hang on it. Real time, not the clock:
// this guards the machine, not the protocol.
constexpr auto kWriteStall = std::chrono::seconds(5);

std::string OsError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Turn off every termios nicety: no echo, no line editing, no CR/LF mapping, no XON/XOFF
// (the bootloader protocols are plain bytes), reads that never wait.
void MakeRawLine(termios& settings, speed_t speed) {
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
}

// Compares what the driver kept with what was asked for: some drivers accept a
// tcsetattr and quietly keep part of the old settings.
bool LineIs(const termios& got, speed_t speed) {
    return cfgetospeed(&got) == speed && cfgetispeed(&got) == speed &&
           (got.c_cflag & CSIZE) == CS8 && (got.c_cflag & (PARENB | CSTOPB | CRTSCTS)) == 0 &&
           (got.c_iflag & (IXON | IXOFF)) == 0 && (got.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

bool IsLossErrno(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

timespec ToTimespec(std::chrono::nanoseconds span) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(span.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(span.count() % 1000000000);
    return ts;
}

}  // namespace

struct SerialDevice::Impl {
    // Open, Setup and Close one at a time; taken before mutex.
    std::mutex lifecycle;

    mutable std::mutex mutex;  // guards every field below
    std::condition_variable usersDone;
    int fd = -1;
    int stopFd = -1;  // readable from the moment Close begins
    std::string path;
    termios original{};
    bool closing = false;
    bool lost = false;
    bool trace = false;   // read once per open: the environment may not be read later
    int activeUsers = 0;  // Close waits for these before it closes fd
    std::string lastError;

    int Fail(const std::string& text) {
        std::lock_guard lock(mutex);
        lastError = text;
        return -1;
    }

    // Enters an operation on the open device; false (with the reason kept) when there is none.
    bool Enter(int& outFd, int& outStop, bool& outTrace) {
        std::lock_guard lock(mutex);
        if (fd < 0 || closing) {
            lastError = "the port is not open";
            return false;
        }
        if (lost) {
            lastError = path + ": the device went away";
            return false;
        }
        ++activeUsers;
        outFd = fd;
        outStop = stopFd;
        outTrace = trace;
        return true;
    }

    void Leave(const std::string& error = {}, bool deviceLost = false) {
        {
            std::lock_guard lock(mutex);
            --activeUsers;
            if (!error.empty()) {
                lastError = error;
            }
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
        std::lock_guard lock(impl_->mutex);
        if (impl_->fd >= 0) {
            impl_->lastError = impl_->path + " is already open";
            return -1;
        }
    }
    const std::optional<speed_t> speed = TermiosSpeed(baud);
    if (!speed) {
        return impl_->Fail(std::to_string(baud) + " baud is not a rate the port offers");
    }
    const std::string path = !name.empty() && name.front() == '/' ? name : ComDevicePath(name);
    if (path.empty()) {
        return impl_->Fail("no serial device is known for \"" + name + "\"");
    }

    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            DebugOutput("serial: no permission to open " + path + ": " + PermissionCure(path));
        }
        // A port that another program holds with TIOCEXCL refuses the open itself.
        if (error == EBUSY) {
            return impl_->Fail(path + " is in use by another program");
        }
        return impl_->Fail(OsError("open " + path, error));
    }
    auto giveUp = [&](const std::string& text) {
        close(fd);
        return impl_->Fail(text);
    };
    // flock keeps out other programs that lock (and root, whom TIOCEXCL does not stop);
    // TIOCEXCL keeps out those that do not lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        return giveUp(error == EWOULDBLOCK ? path + " is in use by another program"
                                           : OsError("lock " + path, error));
    }
    termios original{};
    if (tcgetattr(fd, &original) != 0) {
        return giveUp(OsError(path + " is not a serial port", errno));
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        return giveUp(OsError("exclusive open of " + path, errno));
    }
    auto undo = [&](const std::string& text) {
        tcsetattr(fd, TCSANOW, &original);
        ioctl(fd, TIOCNXCL);
        return giveUp(text);
    };
    termios settings = original;
    MakeRawLine(settings, *speed);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        return undo(OsError("set up " + path, errno));
    }
    termios check{};
    if (tcgetattr(fd, &check) != 0 || !LineIs(check, *speed)) {
        return undo(path + ": the driver did not keep the raw " + std::to_string(baud) +
                    " 8N1 settings");
    }
    // Bytes that came while nobody had the port open are stale.
    tcflush(fd, TCIFLUSH);

    const int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        return undo(OsError("eventfd", errno));
    }

    std::lock_guard lock(impl_->mutex);
    impl_->fd = fd;
    impl_->stopFd = stopFd;
    impl_->path = path;
    impl_->original = original;
    impl_->closing = false;
    impl_->lost = false;
    impl_->trace = WireTraceEnabled();
    impl_->activeUsers = 0;
    impl_->lastError.clear();
    return 0;
}

int SerialDevice::Setup(uint32_t baud) {
    std::lock_guard life(impl_->lifecycle);
    const std::optional<speed_t> speed = TermiosSpeed(baud);
    std::lock_guard lock(impl_->mutex);
    if (impl_->fd < 0 || impl_->closing) {
        impl_->lastError = "the port is not open";
        return -1;
    }
    if (!speed) {
        impl_->lastError = std::to_string(baud) + " baud is not a rate the port offers";
        return -1;
    }
    termios settings{};
    if (tcgetattr(impl_->fd, &settings) != 0) {
        impl_->lastError = OsError("read the settings of " + impl_->path, errno);
        return -1;
    }
    MakeRawLine(settings, *speed);
    if (tcsetattr(impl_->fd, TCSANOW, &settings) != 0) {
        impl_->lastError = OsError("set " + impl_->path + " to " + std::to_string(baud), errno);
        return -1;
    }
    termios check{};
    if (tcgetattr(impl_->fd, &check) != 0 || !LineIs(check, *speed)) {
        impl_->lastError =
            impl_->path + ": the driver did not keep " + std::to_string(baud) + " 8N1";
        return -1;
    }
    return 0;
}

int SerialDevice::Write(const void* bytes, std::size_t count, bool drain) {
    int fd = -1;
    int stopFd = -1;
    bool trace = false;
    if (!impl_->Enter(fd, stopFd, trace)) {
        return -1;
    }
    if (trace) {
        WireTrace("TX", bytes, count);
    }

    std::string error;
    bool deviceLost = false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    std::size_t left = count;
    auto lastProgress = std::chrono::steady_clock::now();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            deviceLost = IsLossErrno(errno);
            error = OsError("write to " + impl_->path, errno);
            break;
        }
        // The output queue is full: wait until the device takes bytes again, or the port
        // closes, or the device has stopped taking bytes for good.
        const auto stalled = std::chrono::steady_clock::now() - lastProgress;
        if (stalled >= kWriteStall) {
            error = "the port took no bytes for " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::seconds>(kWriteStall).count()) +
                    " s; write abandoned";
            break;
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        const auto leftMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(kWriteStall - stalled).count();
        const int ready = poll(fds, 2, static_cast<int>(leftMs) + 1);
        if (ready < 0 && errno != EINTR) {
            error = OsError("wait for " + impl_->path, errno);
            break;
        }
        if (fds[1].revents != 0) {
            error = "the port was closed during the write";
            break;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            deviceLost = true;
            error = impl_->path + ": the device went away during the write";
            break;
        }
    }
    // Close flushes the output queue first, so a drain held up by a stuck line ends with it.
    if (error.empty() && drain) {
        while (tcdrain(fd) != 0) {
            if (errno == EINTR) {
                continue;
            }
            deviceLost = IsLossErrno(errno);
            error = OsError("drain " + impl_->path, errno);
            break;
        }
    }
    impl_->Leave(error, deviceLost);
    return error.empty() ? 0 : -1;
}

SerialDevice::Wait SerialDevice::WaitReadable(uint32_t timeoutMs) {
    int fd = -1;
    int stopFd = -1;
    bool trace = false;
    if (ShutdownRequested()) {
        return Wait::Interrupted;
    }
    if (!impl_->Enter(fd, stopFd, trace)) {
        std::lock_guard lock(impl_->mutex);
        return impl_->closing || impl_->fd < 0 ? Wait::Interrupted : Wait::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + RealDuration(timeoutMs);
    Wait result = Wait::TimedOut;
    std::string error;
    bool deviceLost = false;
    for (;;) {
        pollfd fds[3] = {
            {fd, POLLIN, 0}, {stopFd, POLLIN, 0}, {WakeFdOf(ShutdownWake()), POLLIN, 0}};
        const auto left = deadline - std::chrono::steady_clock::now();
        const timespec span = ToTimespec(std::max(std::chrono::nanoseconds(0), left));
        const int ready = ppoll(fds, 3, &span, nullptr);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = OsError("poll " + impl_->path, errno);
            result = Wait::Failed;
            break;
        }
        if (fds[1].revents != 0 || fds[2].revents != 0 || ShutdownRequested()) {
            result = Wait::Interrupted;
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            result = Wait::Readable;
            break;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            deviceLost = true;
            error = impl_->path + ": the device went away";
            result = Wait::Failed;
            break;
        }
        if (ready == 0 && std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
    impl_->Leave(error, deviceLost);
    return result;
}

int SerialDevice::Read(void* buffer, std::size_t max) {
    int fd = -1;
    int stopFd = -1;
    bool trace = false;
    if (!impl_->Enter(fd, stopFd, trace)) {
        return -1;
    }
    if (max == 0) {
        impl_->Leave();
        return 0;
    }
    for (;;) {
        const ssize_t n = read(fd, buffer, max);
        if (n > 0) {
            if (trace) {
                WireTrace("RX", buffer, static_cast<std::size_t>(n));
            }
            impl_->Leave();
            return static_cast<int>(n);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            impl_->Leave();
            return 0;
        }
        if (n == 0) {
            // A raw line with VMIN 0 reads 0 when empty; a hung-up one also polls as
            // POLLHUP, which is what tells the two apart.
            pollfd in{fd, POLLIN, 0};
            const bool hungUp = poll(&in, 1, 0) > 0 && (in.revents & POLLHUP) != 0;
            impl_->Leave(hungUp ? impl_->path + ": the device went away" : std::string{}, hungUp);
            return hungUp ? -1 : 0;
        }
        const int error = errno;
        impl_->Leave(OsError("read from " + impl_->path, error), IsLossErrno(error));
        return -1;
    }
}

std::size_t SerialDevice::InputQueued() {
    int fd = -1;
    int stopFd = -1;
    bool trace = false;
    if (!impl_->Enter(fd, stopFd, trace)) {
        return 0;
    }
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) {
        waiting = 0;
    }
    impl_->Leave();
    return static_cast<std::size_t>(waiting);
}

void SerialDevice::PurgeInput() {
    int fd = -1;
    int stopFd = -1;
    bool trace = false;
    if (!impl_->Enter(fd, stopFd, trace)) {
        return;
    }
    tcflush(fd, TCIFLUSH);
    impl_->Leave();
}

void SerialDevice::Close() {
    std::lock_guard life(impl_->lifecycle);
    std::unique_lock lock(impl_->mutex);
    if (impl_->fd < 0) {
        return;
    }
    impl_->closing = true;
    const uint64_t one = 1;
    while (write(impl_->stopFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // A drain that waits on a stuck line ends when its output is thrown away.
    tcflush(impl_->fd, TCOFLUSH);
    impl_->usersDone.wait(lock, [this] { return impl_->activeUsers == 0; });
    if (!impl_->lost) {
        tcsetattr(impl_->fd, TCSANOW, &impl_->original);
    }
    ioctl(impl_->fd, TIOCNXCL);  // the exclusive flag outlives our descriptor otherwise
    flock(impl_->fd, LOCK_UN);
    close(impl_->fd);
    close(impl_->stopFd);
    impl_->fd = -1;
    impl_->stopFd = -1;
    impl_->closing = false;
    impl_->lost = false;
}

bool SerialDevice::IsOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->fd >= 0 && !impl_->closing;
}

bool SerialDevice::Lost() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lost;
}

std::string SerialDevice::LastError() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastError;
}

std::string SerialDevice::DevicePath() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->path;
}

}  // namespace platform
