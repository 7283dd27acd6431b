// One thread plays the device: it reads what the program wrote, feeds it to the device,
// and writes the replies when they are due. Doing both on one thread keeps the order of
// a real line: a device's rate change after its acknowledgement happens before the next
// byte from the program is looked at.
#include "sim/Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/posix/LineSpeed.h"

namespace sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A command longer than this without a carriage return is line noise.
constexpr std::size_t kMaxPendingCommand = 4096;
// A program that stops reading must not stall the device for ever.
constexpr auto kWriteStall = std::chrono::seconds(2);

// The device's own rate as a termios code (2400 for a rate the kernel does not offer).
speed_t SpeedOf(uint32_t baud) {
    return platform::TermiosSpeed(baud).value_or(B2400);
}

// Time on the wire for count bytes of 10 bits (start, 8 data, stop), on the scaled clock.
std::chrono::nanoseconds WireTime(std::size_t count, uint32_t baud) {
    if (baud == 0) {
        return std::chrono::nanoseconds(0);
    }
    const int64_t ns = static_cast<int64_t>(count) * 10 * 1000000000LL / baud;
    return platform::RealSpan(std::chrono::nanoseconds(ns));
}

}  // namespace

struct Simulator::Impl {
    std::shared_ptr<Device> device;
    std::string slavePath;
    bool ok = false;
    int master = -1;     // the I/O thread's alone once it runs
    int keptSlave = -1;  // never read: holds the line up between the program's opens
    int wakeFd = -1;

    std::mutex mutex;  // guards the requests below
    std::condition_variable cv;
    bool stop = false;
    bool hangupRequested = false;
    bool hungUp = false;
    std::deque<std::string> sendNow;
    uint64_t sendNowQueued = 0;
    uint64_t sendNowDone = 0;
    std::atomic<bool> pacing{false};
    std::atomic<bool> speakUnheld{false};

    mutable std::mutex heardMutex;
    mutable std::condition_variable heardCv;
    std::vector<HeardCommand> heard;

    // I/O thread only.
    struct Pending {
        Chunk chunk;
        bool sendNow = false;
    };
    std::multimap<SteadyClock::time_point, Pending> due;
    // When the replies scheduled in due go out, first piece to last.
    std::vector<std::pair<SteadyClock::time_point, SteadyClock::time_point>> sending;
    std::string partialCommand;
    bool partialMatched = true;
    SteadyClock::time_point rxWireFree{};
    SteadyClock::time_point nextUnasked{};  // zero while the device has nothing to say
    bool holdSeen = false;                  // the program held the port at the last look

    std::thread thread;

    void Run();
    uint32_t ProgramBaud() const;
    void HandleInput(const uint8_t* bytes, std::size_t count);
    void Schedule(Replies& replies, SteadyClock::time_point start);
    void Send(Pending& pending);
    void ScheduleUnasked(SteadyClock::time_point now);
    bool WriteAll(const std::string& bytes, uint32_t baud);
    void CloseLine();
    // Waits on the scaled clock until the given real time; false if stopping.
    bool SleepUntil(SteadyClock::time_point when);
    void Wake() {
        const uint64_t one = 1;
        while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
};

uint32_t Simulator::Impl::ProgramBaud() const {
    termios settings{};
    if (master < 0 || tcgetattr(master, &settings) != 0) {
        return 0;
    }
    return platform::BaudOfTermiosSpeed(cfgetospeed(&settings));
}

bool Simulator::Impl::SleepUntil(SteadyClock::time_point when) {
    std::unique_lock lock(mutex);
    return !cv.wait_until(lock, when, [this] { return stop; });
}

void Simulator::Impl::CloseLine() {
    if (master >= 0) {
        close(master);
        master = -1;
    }
    if (keptSlave >= 0) {
        close(keptSlave);
        keptSlave = -1;
    }
    due.clear();
    sending.clear();
    {
        std::lock_guard lock(mutex);
        hungUp = true;
    }
    cv.notify_all();
}

void Simulator::Impl::Schedule(Replies& replies, SteadyClock::time_point start) {
    if (replies.empty()) return;
    std::vector<SteadyClock::duration> offsets;
    SteadyClock::duration at{};
    for (const Chunk& chunk : replies) {
        at += platform::RealDuration(chunk.delayMs);
        offsets.push_back(at);
    }
    // A device has one transmitter: the pieces of one reply never have another reply's
    // among them. A reply that would start while another is going out (a late one, due
    // now) waits until that one is out.
    SteadyClock::time_point first = start + offsets.front();
    const SteadyClock::duration span = offsets.back() - offsets.front();
    const auto now = SteadyClock::now();
    std::erase_if(sending, [now](const auto& interval) { return interval.second < now; });
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& [from, to] : sending) {
            if (from <= first + span && first <= to) {
                first = to + std::chrono::microseconds(1);
                moved = true;
            }
        }
    }
    sending.emplace_back(first, first + span);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        due.emplace(first + (offsets[i] - offsets.front()), Pending{std::move(replies[i]), false});
    }
}

bool Simulator::Impl::WriteAll(const std::string& bytes, uint32_t baud) {
    const bool paced = pacing.load();
    const auto start = SteadyClock::now();
    // Paced output goes out a byte at a time, each when its stop bit would be out: a reader
    // on a real line meets a reply in as many pieces as its reads take.
    const std::size_t group = paced ? 1 : bytes.size();
    std::size_t sent = 0;
    auto lastProgress = start;
    while (sent < bytes.size()) {
        if (paced && !SleepUntil(start + WireTime(sent + 1, baud))) {
            return false;
        }
        const std::size_t want = std::min(group, bytes.size() - sent);
        const ssize_t n = write(master, bytes.data() + sent, want);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            lastProgress = SteadyClock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        if (SteadyClock::now() - lastProgress > kWriteStall) {
            return false;  // the program has stopped reading; the rest is lost
        }
        pollfd out{master, POLLOUT, 0};
        poll(&out, 1, 50);
        std::lock_guard lock(mutex);
        if (stop) {
            return false;
        }
    }
    if (paced) {
        SleepUntil(start + WireTime(bytes.size(), baud));
    }
    return true;
}

void Simulator::Impl::ScheduleUnasked(SteadyClock::time_point now) {
    const uint32_t periodMs = master >= 0 ? device->UnaskedPeriodMs() : 0;
    if (periodMs == 0) {
        nextUnasked = {};
        holdSeen = false;
        return;
    }
    if (nextUnasked == SteadyClock::time_point{}) {
        nextUnasked = now + platform::RealDuration(periodMs);
        return;
    }
    if (now < nextUnasked) {
        return;
    }
    // Said to nobody it would be flushed by the next open: a device speaks unasked only
    // while the program holds the port (its exclusive open marks the line). The exclusive
    // flag comes first in an open, before the line settings and the flush of stale input,
    // so a line said the moment the hold shows may be lost to the program's own open (and a
    // device that speaks once has then said its piece to nobody): it speaks from the next
    // look on, a period after the hold was first seen.
    int held = 0;
    const bool holds = speakUnheld.load() ||
                       (keptSlave >= 0 && ioctl(keptSlave, TIOCGEXCL, &held) == 0 && held != 0);
    if (holds && holdSeen) {
        Replies replies;
        device->Unasked(replies);
        Schedule(replies, now);
    }
    holdSeen = holds;
    nextUnasked = now + platform::RealDuration(periodMs);
}

void Simulator::Impl::Send(Pending& pending) {
    Chunk& chunk = pending.chunk;
    if (chunk.hangup) {
        CloseLine();
    } else if (master >= 0 && !chunk.bytes.empty()) {
        const uint32_t baud = device->Baud();
        // At another rate the program would read garbage; a simulator sends nothing.
        if (ProgramBaud() == baud) {
            WriteAll(chunk.bytes, baud);
        }
    }
    if (chunk.afterSend) {
        chunk.afterSend();
    }
    if (pending.sendNow) {
        {
            std::lock_guard lock(mutex);
            ++sendNowDone;
        }
        cv.notify_all();
    }
}

void Simulator::Impl::HandleInput(const uint8_t* bytes, std::size_t count) {
    const uint32_t programBaud = ProgramBaud();
    if (pacing.load() && programBaud != 0) {
        // A device on a wire cannot act on bytes before the last of them has arrived.
        const auto now = SteadyClock::now();
        rxWireFree = std::max(now, rxWireFree) + WireTime(count, programBaud);
        if (!SleepUntil(rxWireFree)) {
            return;
        }
    }
    const bool matched = programBaud == device->Baud();
    if (matched) {
        Replies replies;
        device->Feed(bytes, count, replies);
        Schedule(replies, SteadyClock::now());
    }

    std::vector<HeardCommand> commands;
    for (std::size_t i = 0; i < count; ++i) {
        if (partialCommand.size() >= kMaxPendingCommand) {
            partialCommand.erase(0, partialCommand.size() - kMaxPendingCommand / 2);
        }
        partialCommand.push_back(static_cast<char>(bytes[i]));
        partialMatched = partialMatched && matched;
        if (bytes[i] == '\r') {
            commands.push_back(
                HeardCommand{std::move(partialCommand), programBaud, partialMatched});
            partialCommand.clear();
            partialMatched = true;
        }
    }
    if (!commands.empty()) {
        {
            std::lock_guard lock(heardMutex);
            heard.insert(heard.end(), std::make_move_iterator(commands.begin()),
                         std::make_move_iterator(commands.end()));
        }
        heardCv.notify_all();
    }
}

void Simulator::Impl::Run() {
    uint8_t buffer[4096];
    for (;;) {
        bool hangup = false;
        std::deque<std::string> unasked;
        {
            std::lock_guard lock(mutex);
            if (stop) {
                return;
            }
            hangup = hangupRequested;
            hangupRequested = false;
            unasked.swap(sendNow);
        }
        if (hangup) {
            CloseLine();
        }
        const auto now = SteadyClock::now();
        for (std::string& bytes : unasked) {
            due.emplace(now, Pending{Chunk{std::move(bytes), 0, false, nullptr}, true});
        }
        ScheduleUnasked(now);
        while (!due.empty() && due.begin()->first <= SteadyClock::now()) {
            Pending pending = std::move(due.begin()->second);
            due.erase(due.begin());
            Send(pending);
            std::lock_guard lock(mutex);
            if (stop) {
                return;
            }
        }

        int timeoutMs = -1;
        if (!due.empty() || nextUnasked != SteadyClock::time_point{}) {
            auto next = due.empty() ? nextUnasked : due.begin()->first;
            if (nextUnasked != SteadyClock::time_point{}) next = std::min(next, nextUnasked);
            const auto wait = next - SteadyClock::now();
            timeoutMs = static_cast<int>(
                std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        }
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {master, POLLIN, 0}};
        const nfds_t count = master >= 0 ? 2 : 1;
        const int ready = poll(fds, count, timeoutMs);
        if (ready < 0) {
            continue;  // EINTR
        }
        if ((fds[0].revents & POLLIN) != 0) {
            uint64_t value = 0;
            while (read(wakeFd, &value, sizeof value) < 0 && errno == EINTR) {
            }
        }
        if (count == 2 && (fds[1].revents & POLLIN) != 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                HandleInput(buffer, static_cast<std::size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                CloseLine();  // cannot happen while the slave is held; never spin on it
            }
        } else if (count == 2 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            CloseLine();
        }
    }
}

Simulator::Simulator(std::shared_ptr<Device> device) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.device = std::move(device);
    s.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (s.master < 0) {
        return;
    }
    fcntl(s.master, F_SETFD, FD_CLOEXEC);
    fcntl(s.master, F_SETFL, fcntl(s.master, F_GETFL) | O_NONBLOCK);
    char name[128];
    if (grantpt(s.master) != 0 || unlockpt(s.master) != 0 ||
        ptsname_r(s.master, name, sizeof name) != 0) {
        close(s.master);
        s.master = -1;
        return;
    }
    s.slavePath = name;
    // Raw from the start, so that nothing the program writes is echoed back before it
    // has set the line up itself.
    s.keptSlave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (s.keptSlave < 0 || tcgetattr(s.keptSlave, &settings) != 0) {
        s.CloseLine();
        return;
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&settings, SpeedOf(s.device->Baud()));
    cfsetospeed(&settings, SpeedOf(s.device->Baud()));
    tcsetattr(s.keptSlave, TCSANOW, &settings);
    s.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wakeFd < 0) {
        s.CloseLine();
        return;
    }
    s.ok = true;
    s.hungUp = false;
    s.thread = std::thread([&s] { s.Run(); });
}

Simulator::~Simulator() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.mutex);
        s.stop = true;
    }
    s.cv.notify_all();
    if (s.thread.joinable()) {
        s.Wake();
        s.thread.join();
    }
    s.CloseLine();
    if (s.wakeFd >= 0) {
        close(s.wakeFd);
    }
}

bool Simulator::Ok() const {
    return impl_->ok;
}

const std::string& Simulator::SlavePath() const {
    return impl_->slavePath;
}

std::vector<HeardCommand> Simulator::Heard() const {
    std::lock_guard lock(impl_->heardMutex);
    return impl_->heard;
}

bool Simulator::WaitHeard(std::size_t count, uint32_t timeoutMs) const {
    std::unique_lock lock(impl_->heardMutex);
    return impl_->heardCv.wait_for(lock, platform::RealDuration(timeoutMs),
                                   [&] { return impl_->heard.size() >= count; });
}

std::size_t Simulator::UnheardBytes() const {
    int queued = 0;
    if (impl_->master < 0 || ioctl(impl_->master, FIONREAD, &queued) != 0) queued = 0;
    return static_cast<std::size_t>(queued) + impl_->partialCommand.size();
}

void Simulator::SetWirePacing(bool on) {
    impl_->pacing.store(on);
}

void Simulator::SetSpeakUnheld(bool on) {
    impl_->speakUnheld.store(on);
}

void Simulator::SendNow(const std::string& bytes) {
    Impl& s = *impl_;
    if (!s.ok) {
        return;
    }
    std::unique_lock lock(s.mutex);
    s.sendNow.push_back(bytes);
    const uint64_t ticket = ++s.sendNowQueued;
    s.Wake();
    s.cv.wait(lock, [&] { return s.sendNowDone >= ticket || s.stop || s.hungUp; });
}

void Simulator::Hangup() {
    Impl& s = *impl_;
    if (!s.ok) {
        return;
    }
    std::unique_lock lock(s.mutex);
    s.hangupRequested = true;
    s.Wake();
    s.cv.wait(lock, [&] { return s.hungUp || s.stop; });
}

}  // namespace sim
