// What the benchmark programs share: CPU clocks, the median of rounds, rounds taken in
// turns, a raw terminal mode, hex digits for the records they make up.
#pragma once

#include <sys/resource.h>
#include <termios.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// User and system time of the whole process so far.
inline double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of one thread (pthread_getcpuclockid), by default the calling one.
inline double ThreadCpuSeconds(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The machine may be shared: rounds take turns and their medians are compared.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Two measurements that take turns for `rounds` rounds, in the order A B B A, so that
// neither always goes first. Each round's two runs ran under about the same load, so the
// median of the rounds' ratios (b / a) holds up better on a shared machine than the ratio
// of the two medians; both are kept.
struct PairedRounds {
    std::vector<double> a;
    std::vector<double> b;
    std::vector<double> ratios;  // b / a, round by round

    template <typename RunA, typename RunB>
    void Run(int rounds, RunA&& runA, RunB&& runB) {
        for (int round = 0; round < rounds; ++round) {
            double first = 0;
            double second = 0;
            if (round % 2 == 0) {
                first = runA();
                second = runB();
            } else {
                second = runB();
                first = runA();
            }
            a.push_back(first);
            b.push_back(second);
            ratios.push_back(second / first);
        }
    }
    double MedianRatio() const { return Median(ratios); }
    double RatioOfMedians() const { return Median(b) / Median(a); }
    double LowestRatio() const { return *std::min_element(ratios.begin(), ratios.end()); }
    double HighestRatio() const { return *std::max_element(ratios.begin(), ratios.end()); }
};

// A plain byte pipe for the raw write()/read() loops the benchmarks set beside the kit:
// no line discipline, a read returns as soon as one byte is there.
inline void MakeRaw(int fd, speed_t speed) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
}

inline std::string Hex2(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

}  // namespace bench
