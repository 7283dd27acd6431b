// The serial kit on POSIX termios. Everything that knows about the kernel's tty layer
// (exclusive opens, locks, line settings, hang-ups) lives in this file.
#include "platform/SerialKit.h"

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
#include <mutex>
#include <optional>
#include <thread>

#include "platform/ComMap.h"
#include "platform/LineSpeed.h"
#include "platform/System.h"

namespace platform {
namespace {

// A write that makes no progress for this long is given up: the device no longer takes
// bytes (a stuck adapter), and the job must not hang on it. Real time, not the clock:
// this guards the machine, not the protocol.
constexpr auto kWriteStall = std::chrono::seconds(5);

std::string OsError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Raw 8N1 with the given speed, no flow control, reads that never wait.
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

void SignalEventFd(int fd) {
    const uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void DrainEventFd(int fd) {
    uint64_t value = 0;
    while (read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

}  // namespace

struct SerialKit::Impl {
    // Open, Setup and Close one at a time; taken before mutex.
    std::mutex lifecycle;

    mutable std::mutex mutex;  // guards every field below
    std::condition_variable writersDone;
    int fd = -1;
    std::string path;
    termios original{};
    bool closing = false;  // Close has begun: writers give up
    bool lost = false;     // the device went away
    bool armed = true;     // the listener watches for input
    // Read once per open: the environment must not be read while other threads may set it.
    bool trace = false;
    int activeWriters = 0;
    std::string lastError;
    int stopFd = -1;   // readable from the moment Close begins
    int rearmFd = -1;  // the dialog side has taken all input
    std::thread listener;
    // Cleared by Close, so notifications still queued for a closed port are dropped.
    std::shared_ptr<std::atomic<bool>> session;

    int Fail(const std::string& text) {
        std::lock_guard lock(mutex);
        lastError = text;
        return -1;
    }

    // Under mutex. Called when the dialog side has taken every byte there was.
    void RearmLocked() {
        if (!armed) {
            armed = true;
            SignalEventFd(rearmFd);
        }
    }

    void Listen(int port, DialogThread& dialog, Notify notify,
                std::shared_ptr<std::atomic<bool>> token);
    void CloseFdsLocked();
};

void SerialKit::Impl::Listen(int port, DialogThread& dialog, Notify notify,
                             std::shared_ptr<std::atomic<bool>> token) {
    auto post = [&](uint32_t param) {
        dialog.Post([notify, token, param] {
            if (token->load()) {
                notify(param);
            }
        });
    };
    for (;;) {
        bool wantInput;
        {
            std::lock_guard lock(mutex);
            wantInput = armed;
        }
        // While the dialog side has not yet taken the bytes of the last notification,
        // input is not watched: poll would report the same unread bytes over and over.
        // Hang-ups and errors are reported by poll whatever the events asked for.
        pollfd fds[3] = {
            {port, static_cast<short>(wantInput ? POLLIN : 0), 0},
            {stopFd, POLLIN, 0},
            {rearmFd, POLLIN, 0},
        };
        const int ready = poll(fds, 3, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            {
                std::lock_guard lock(mutex);
                lost = true;
                lastError = OsError("poll " + path, errno);
            }
            post(EvErr | (ErrDeviceLost << 16));
            return;
        }
        if (fds[1].revents != 0) {
            return;  // closing
        }
        if ((fds[2].revents & POLLIN) != 0) {
            DrainEventFd(rearmFd);
        }
        const short events = fds[0].revents;
        if ((events & POLLIN) != 0) {
            {
                std::lock_guard lock(mutex);
                armed = false;
            }
            post(EvRxChar);
        }
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            {
                std::lock_guard lock(mutex);
                lost = true;
                lastError = path + ": the device went away";
            }
            post(EvErr | (ErrDeviceLost << 16));
            return;
        }
    }
}

void SerialKit::Impl::CloseFdsLocked() {
    if (fd >= 0) {
        if (!lost) {
            tcsetattr(fd, TCSANOW, &original);
        }
        ioctl(fd, TIOCNXCL);  // the exclusive flag outlives our descriptor otherwise
        flock(fd, LOCK_UN);
        close(fd);
        fd = -1;
    }
    if (stopFd >= 0) {
        close(stopFd);
        stopFd = -1;
    }
    if (rearmFd >= 0) {
        close(rearmFd);
        rearmFd = -1;
    }
}

SerialKit::SerialKit() : impl_(std::make_unique<Impl>()) {}

SerialKit::~SerialKit() {
    Close();
}

int SerialKit::Open(const std::string& name, DialogThread& dialog, Notify notify) {
    std::lock_guard life(impl_->lifecycle);
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->fd >= 0) {
            impl_->lastError = impl_->path + " is already open";
            return -1;
        }
    }
    const std::string path = !name.empty() && name.front() == '/' ? name : ComDevicePath(name);
    if (path.empty()) {
        return impl_->Fail("no serial device is known for \"" + name + "\"");
    }

    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            DebugOutput("serial: no permission to open " + path +
                        "; add the user to the dialout group (usermod -aG dialout <user>, "
                        "then log in again)");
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
    // Turn off every termios nicety: no echo, no line editing, no CR/LF mapping, no
    // XON/XOFF (the bootloader protocols are plain bytes).
    termios settings = original;
    MakeRawLine(settings, B2400);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        return undo(OsError("set up " + path, errno));
    }
    termios check{};
    if (tcgetattr(fd, &check) != 0 || !LineIs(check, B2400)) {
        return undo(path + ": the driver did not keep the raw 2400 8N1 settings");
    }
    // Bytes that came while nobody had the port open are stale.
    tcflush(fd, TCIFLUSH);

    const int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int rearmFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0 || rearmFd < 0) {
        const int error = errno;
        if (stopFd >= 0) {
            close(stopFd);
        }
        if (rearmFd >= 0) {
            close(rearmFd);
        }
        return undo(OsError("eventfd", error));
    }

    std::lock_guard lock(impl_->mutex);
    impl_->fd = fd;
    impl_->path = path;
    impl_->original = original;
    impl_->closing = false;
    impl_->lost = false;
    impl_->armed = true;
    impl_->trace = WireTraceEnabled();
    impl_->activeWriters = 0;
    impl_->lastError.clear();
    impl_->stopFd = stopFd;
    impl_->rearmFd = rearmFd;
    impl_->session = std::make_shared<std::atomic<bool>>(true);
    impl_->listener = std::thread(&Impl::Listen, impl_.get(), fd, std::ref(dialog),
                                  std::move(notify), impl_->session);
    return 0;
}

int SerialKit::Setup(uint32_t baud) {
    std::lock_guard life(impl_->lifecycle);
    const std::optional<speed_t> speed = TermiosSpeed(baud);
    std::lock_guard lock(impl_->mutex);
    if (impl_->fd < 0) {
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

int SerialKit::Write(const void* bytes, std::size_t count, ManualResetEvent& done) {
    int fd;
    int stopFd;
    bool trace = false;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->fd < 0 || impl_->closing) {
            impl_->lastError = "the port is not open";
            return -1;
        }
        if (impl_->lost) {
            impl_->lastError = impl_->path + ": the device went away";
            return -1;
        }
        fd = impl_->fd;
        stopFd = impl_->stopFd;
        ++impl_->activeWriters;  // Close waits for us before it closes fd
        trace = impl_->trace;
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
            deviceLost = errno == EIO || errno == ENXIO || errno == ENODEV;
            error = OsError("write to the port", errno);
            break;
        }
        // The output queue is full: wait until the device takes bytes again, or the
        // port closes, or the device has stopped taking bytes for good.
        const auto stalled = std::chrono::steady_clock::now() - lastProgress;
        if (stalled >= kWriteStall) {
            error = "the port took no bytes for " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::seconds>(kWriteStall).count()) +
                    " s; write abandoned";
            break;
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        const auto left_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(kWriteStall - stalled).count();
        const int ready = poll(fds, 2, static_cast<int>(left_ms) + 1);
        if (ready < 0 && errno != EINTR) {
            error = OsError("wait for the port", errno);
            break;
        }
        if (fds[1].revents != 0) {
            error = "the port was closed during the write";
            break;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            deviceLost = true;
            error = "the device went away during the write";
            break;
        }
    }

    {
        std::lock_guard lock(impl_->mutex);
        --impl_->activeWriters;
        if (!error.empty()) {
            impl_->lastError = error;
            impl_->lost = impl_->lost || deviceLost;
        }
    }
    impl_->writersDone.notify_all();
    if (!error.empty()) {
        return -1;
    }
    done.Set();
    return 0;
}

int SerialKit::Read(void* buffer, std::size_t max) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->fd < 0 || impl_->closing) {
        impl_->lastError = "the port is not open";
        return -1;
    }
    if (max == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = read(impl_->fd, buffer, max);
        if (n > 0) {
            if (impl_->trace) {
                WireTrace("RX", buffer, static_cast<std::size_t>(n));
            }
            int waiting = 0;
            if (static_cast<std::size_t>(n) < max ||
                (ioctl(impl_->fd, FIONREAD, &waiting) == 0 && waiting == 0)) {
                impl_->RearmLocked();
            }
            return static_cast<int>(n);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            // A line that has gone away reads as end of file; a live one has nothing yet.
            if (impl_->lost) {
                impl_->lastError = impl_->path + ": the device went away";
                return -1;
            }
            impl_->RearmLocked();
            return 0;
        }
        if (errno == EIO || errno == ENXIO || errno == ENODEV) {
            impl_->lost = true;
        }
        impl_->lastError = OsError("read from " + impl_->path, errno);
        return -1;
    }
}

void SerialKit::Close() {
    std::lock_guard life(impl_->lifecycle);
    std::thread listener;
    {
        std::unique_lock lock(impl_->mutex);
        if (impl_->fd < 0) {
            return;
        }
        impl_->closing = true;
        impl_->session->store(false);
        SignalEventFd(impl_->stopFd);  // wakes the listener and any writer that waits
        impl_->writersDone.wait(lock, [this] { return impl_->activeWriters == 0; });
        listener = std::move(impl_->listener);
    }
    if (listener.joinable()) {
        listener.join();
    }
    std::lock_guard lock(impl_->mutex);
    impl_->CloseFdsLocked();
    impl_->closing = false;
    impl_->lost = false;
    impl_->armed = true;
}

bool SerialKit::IsOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->fd >= 0 && !impl_->closing;
}

std::string SerialKit::LastError() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastError;
}

std::string SerialKit::DevicePath() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->path;
}

}  // namespace platform
