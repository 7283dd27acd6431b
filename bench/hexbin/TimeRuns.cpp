// Runs a command several times and reports the median wall time and the largest peak
// resident size over the runs, each child measured on its own (wait4), so the shell and
// this program are not counted.
//
//   hexbin-bench-time REPEATS COMMAND [ARGS...]
//   prints: median_ms=<ms> min_ms=<ms> max_rss_kb=<kB>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: hexbin-bench-time REPEATS COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    const int repeats = std::atoi(argv[1]);
    std::vector<double> times;
    long maxRssKb = 0;
    for (int i = 0; i < repeats; ++i) {
        const double start = NowMs();
        const pid_t pid = fork();
        if (pid == 0) {
            // The converters talk on the console; only their time counts here.
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            execvp(argv[2], argv + 2);
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
        times.push_back(NowMs() - start);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s failed (status %d)\n", argv[2], status);
            return 1;
        }
        maxRssKb = std::max(maxRssKb, usage.ru_maxrss);
    }
    std::sort(times.begin(), times.end());
    std::printf("median_ms=%.3f min_ms=%.3f max_rss_kb=%ld\n", times[times.size() / 2], times[0],
                maxRssKb);
    return 0;
}
