// How fast the flasher's exchange runs against a device that answers at once, next to the
// plainest write()/read() loop on a pseudo-terminal pair; and what waiting for a silent
// device costs in CPU time.
//
//     serial_bench [seconds per round]      (default 2; three rounds of each loop)
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrune/job/JobState.h"
#include "kestrune/serial/SerialLink.h"
#include "platform/DialogThread.h"
#include "sim/Device.h"
#include "sim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers every line at once, at 2400 baud like the inverter before the switch.
class InstantDevice : public sim::LineDevice {
public:
    explicit InstantDevice(bool answer) : answer_(answer) {}
    uint32_t Baud() const override { return 2400; }

protected:
    void OnLine(const std::string& /*line*/, sim::Replies& out) override {
        if (answer_) out.push_back(sim::Chunk{"OK\r", 0, false, nullptr});
    }

private:
    bool answer_;
};

struct Rate {
    double perSecond = 0;
    long exchanges = 0;
    bool ok = true;
};

template <typename Exchange>
Rate Run(double seconds, Exchange exchange) {
    for (int i = 0; i < 200; ++i) exchange();  // warm-up
    Rate rate;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        for (int i = 0; i < 50; ++i) {
            if (!exchange()) rate.ok = false;
            ++rate.exchanges;
        }
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    rate.perSecond = static_cast<double>(rate.exchanges) / took;
    return rate;
}

// The flasher's path: WriteCommand through the kit, the listener's notification on the
// dialog thread, the ring, dataEvent, ReadLine.
class LinkLoop {
public:
    LinkLoop() : sim_(std::make_shared<InstantDevice>(true)), link_(job_) {
        link_.serialPort.Open(sim_.SlavePath(), dialog_,
                              [this](uint32_t param) { link_.ReceiveEventHandler(param); });
        link_.serialPort.Setup(2400);
        job_.replyTimeoutMs = 2000;
    }
    ~LinkLoop() {
        link_.serialPort.Close();
        dialog_.Call([] {});
    }
    bool Ok() const { return link_.serialPort.IsOpen(); }
    bool Exchange() { return link_.ExpectReply("PING\r", "OK"); }

private:
    sim::Simulator sim_;
    kestrune::JobState job_;
    platform::QueueThread dialog_;
    kestrune::SerialLink link_;
};

void MakeRaw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    tcsetattr(fd, TCSANOW, &t);
}

// Reads until a carriage return; false on an error.
bool ReadLineRaw(int fd, std::string& pending) {
    char buffer[128];
    for (;;) {
        const std::size_t cr = pending.find('\r');
        if (cr != std::string::npos) {
            pending.erase(0, cr + 1);
            return true;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

// The plainest client and peer: blocking write() and read() on both ends of a pty pair.
class RawLoop {
public:
    RawLoop() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        MakeRaw(slave_);
        peer_ = std::thread([this] {
            std::string pending;
            while (ReadLineRaw(master_, pending)) {
                if (write(master_, "OK\r", 3) != 3) break;
            }
        });
    }
    ~RawLoop() {
        close(slave_);  // the peer's read fails and it ends
        if (peer_.joinable()) peer_.join();
        close(master_);
    }
    bool Ok() const { return master_ >= 0; }
    bool Exchange() {
        if (write(slave_, "PING\r", 5) != 5) return false;
        return ReadLineRaw(slave_, pending_);
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::thread peer_;
    std::string pending_;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;

    std::vector<double> linkRates;
    std::vector<double> rawRates;
    bool ok = true;
    for (int round = 0; round < 3; ++round) {
        {
            LinkLoop link;
            if (!link.Ok()) {
                std::fprintf(stderr, "cannot open the simulator's port\n");
                return 1;
            }
            const Rate rate = Run(seconds, [&] { return link.Exchange(); });
            ok = ok && rate.ok;
            linkRates.push_back(rate.perSecond);
        }
        {
            RawLoop raw;
            if (!raw.Ok()) {
                std::fprintf(stderr, "openpty failed\n");
                return 1;
            }
            const Rate rate = Run(seconds, [&] { return raw.Exchange(); });
            ok = ok && rate.ok;
            rawRates.push_back(rate.perSecond);
        }
        std::printf("round %d: ExpectReply %.0f/s, raw write/read %.0f/s\n", round + 1,
                    linkRates.back(), rawRates.back());
    }
    const double linkRate = Median(linkRates);
    const double rawRate = Median(rawRates);
    std::printf("exchanges per second (median of 3): ExpectReply %.0f, raw loop %.0f: %.0f %%%s\n",
                linkRate, rawRate, 100.0 * linkRate / rawRate,
                ok ? "" : " (SOME EXCHANGES FAILED)");

    // Waiting for a silent device: one TransactLine of 1000 ms + 7000 ms, real time.
    {
        sim::Simulator silent(std::make_shared<InstantDevice>(false));
        kestrune::JobState job;
        job.replyTimeoutMs = 7000;
        platform::QueueThread dialog;
        kestrune::SerialLink link(job);
        if (link.serialPort.Open(silent.SlavePath(), dialog,
                                 [&link](uint32_t param) { link.ReceiveEventHandler(param); }) !=
            0) {
            std::fprintf(stderr, "cannot open the silent simulator's port\n");
            return 1;
        }
        link.serialPort.Setup(2400);
        const double cpuBefore = CpuSeconds();
        const auto start = Clock::now();
        char reply[kestrune::SerialLink::kReplySize] = {};
        const std::size_t length = link.TransactLine("PING\r", reply);
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuBefore;
        link.serialPort.Close();
        dialog.Call([] {});
        std::printf("silent device: waited %.2f s, reply length %zu, CPU %.1f ms "
                    "(whole process: link, listener, dialog and simulator threads)\n",
                    waited, length, cpu * 1000.0);
    }
    return ok ? 0 : 1;
}
