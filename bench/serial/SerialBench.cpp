// How fast the flasher's exchange runs against a device that answers at once, next to the
// plainest write()/read() loop on a pseudo-terminal pair; and what waiting for a silent
// device costs in CPU time.
//
//     serial_bench [seconds]      (default 10: the loops take turns in 0.25 s slices)
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "kestrune/serial/SerialLink.h"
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

// A pty pair whose master end answers every line with "OK\r" at once, from a thread of
// its own that does nothing but blocking read() and write().
class RawPeer {
  public:
    RawPeer() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        bench::MakeRaw(slave_, B2400);
        path_ = ttyname(slave_);
        peer_ = std::thread([this] {
            std::string pending;
            while (ReadLineRaw(master_, pending)) {
                if (write(master_, "OK\r", 3) != 3) break;
            }
        });
    }
    ~RawPeer() {
        if (slave_ >= 0) close(slave_);  // with no slave open any more the peer's read fails
        if (peer_.joinable()) peer_.join();
        if (master_ >= 0) close(master_);
    }
    bool Ok() const { return master_ >= 0 && !path_.empty(); }
    int Slave() const { return slave_; }
    const std::string& SlavePath() const { return path_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::thread peer_;
};

// The flasher's path: WriteCommand, the job thread's own wait in poll(), the receive
// handler's reads into the ring, ReadLine.
class LinkLoop {
  public:
    explicit LinkLoop(const std::string& path) {
        opened_ = link_.serialPort.Open(path, 2400) == 0 && link_.serialPort.Setup(2400) == 0;
    }
    ~LinkLoop() { link_.serialPort.Close(); }
    bool Ok() const { return opened_; }
    bool Exchange() { return link_.ExpectReply("PING\r", "OK", kReplyTimeoutMs); }

  private:
    static constexpr uint32_t kReplyTimeoutMs = 2000;
    kestrune::SerialLink link_;
    bool opened_ = false;
};

// The plainest client: blocking write() and read() on the slave.
class RawLoop {
  public:
    explicit RawLoop(int slave) : slave_(slave) {}
    bool Exchange() {
        if (write(slave_, "PING\r", 5) != 5) return false;
        return ReadLineRaw(slave_, pending_);
    }

  private:
    int slave_;
    std::string pending_;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

using bench::Median;

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    constexpr double kSlice = 0.25;

    // Both loops talk to the same kind of peer, so only the client side differs. The peer
    // keeps its slave descriptor (a master read fails once no slave is open); the kit
    // opens the slave again by name and is its only reader.
    RawPeer linkPeer;
    RawPeer rawPeer;
    sim::Simulator simulator(std::make_shared<InstantDevice>(true));
    if (!linkPeer.Ok() || !rawPeer.Ok()) {
        std::fprintf(stderr, "openpty failed\n");
        return 1;
    }
    LinkLoop link(linkPeer.SlavePath());
    LinkLoop simLink(simulator.SlavePath());
    RawLoop raw(rawPeer.Slave());
    if (!link.Ok() || !simLink.Ok()) {
        std::fprintf(stderr, "cannot open the ports\n");
        return 1;
    }

    // Short slices taken in turn, so that the load of a shared machine falls on all
    // loops alike; the ratio is taken per pair of slices, and their median is the figure.
    Rate linkTotal;
    Rate rawTotal;
    Rate simTotal;
    double linkSeconds = 0;
    double rawSeconds = 0;
    double simSeconds = 0;
    std::vector<double> ratios;
    bool ok = true;
    auto add = [&](Rate& total, double& took, const Rate& slice) {
        total.exchanges += slice.exchanges;
        took += static_cast<double>(slice.exchanges) / slice.perSecond;
        ok = ok && slice.ok;
    };
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int pair = 0; Clock::now() < end; ++pair) {
        // A B B A: neither loop always runs first.
        Rate l;
        Rate r;
        if (pair % 2 == 0) {
            l = Run(kSlice, [&] { return link.Exchange(); });
            r = Run(kSlice, [&] { return raw.Exchange(); });
        } else {
            r = Run(kSlice, [&] { return raw.Exchange(); });
            l = Run(kSlice, [&] { return link.Exchange(); });
        }
        const Rate m = Run(kSlice / 2, [&] { return simLink.Exchange(); });
        add(linkTotal, linkSeconds, l);
        add(rawTotal, rawSeconds, r);
        add(simTotal, simSeconds, m);
        ratios.push_back(l.perSecond / r.perSecond);
    }
    const double linkRate = static_cast<double>(linkTotal.exchanges) / linkSeconds;
    const double rawRate = static_cast<double>(rawTotal.exchanges) / rawSeconds;
    const double simRate = static_cast<double>(simTotal.exchanges) / simSeconds;
    std::printf(
        "exchanges per second: ExpectReply %.0f (%.0f us each), raw write/read loop "
        "%.0f (%.0f us each)\n",
        linkRate, 1e6 / linkRate, rawRate, 1e6 / rawRate);
    std::printf(
        "ExpectReply / raw: %.0f %% overall, %.0f %% median of %zu slice pairs (goal >= 85 %%)%s\n",
        100.0 * linkRate / rawRate, 100.0 * Median(ratios), ratios.size(),
        ok ? "" : " (SOME EXCHANGES FAILED)");
    std::printf(
        "BENCH exchange-vs-raw %.2f median of %zu slice pairs' ratios; ExpectReply %.0f/s, raw "
        "write/read loop %.0f/s\n",
        Median(ratios), ratios.size(), linkRate, rawRate);
    std::printf("for reference: ExpectReply against the simulator %.0f per second\n", simRate);

    // Waiting for a silent device: one TransactLine of 1000 ms + 7000 ms, real time.
    {
        sim::Simulator silent(std::make_shared<InstantDevice>(false));
        kestrune::SerialLink waiter;
        if (waiter.serialPort.Open(silent.SlavePath(), 2400) != 0) {
            std::fprintf(stderr, "cannot open the silent simulator's port\n");
            return 1;
        }
        waiter.serialPort.Setup(2400);
        const double cpuBefore = CpuSeconds();
        const auto start = Clock::now();
        char reply[kestrune::SerialLink::kReplySize] = {};
        const std::size_t length = waiter.TransactLine("PING\r", reply, 7000);
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuBefore;
        waiter.serialPort.Close();
        std::printf(
            "silent device: waited %.2f s, reply length %zu, CPU %.1f ms "
            "(whole process: job and simulator threads; goal < 20 ms)\n",
            waited, length, cpu * 1000.0);
        std::printf("BENCH kestrune-wait-cpu %.5f %.1f ms CPU in %.2f s of waiting\n", cpu / waited,
                    cpu * 1000.0, waited);
    }
    return ok ? 0 : 1;
}
