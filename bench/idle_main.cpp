// bench_idle [--seconds N]: what the connected panel costs while nobody uses it,
// first with AutoRefresh off, then on. The panel runs as its own process
// (bench_idle_panel) so that nothing of the measuring wakes it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_args.hpp"
#include "child_process.hpp"
#include "proc_stats.hpp"
#include "stats.hpp"

using namespace adc::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kSettle = std::chrono::seconds(2);

struct Watch {
    ThreadCounters total;
    std::vector<ThreadCounters> threads;
    std::vector<double> queryTimesS; // when the simulator logged each query
    double seconds = 0;
};

// Watches the panel for the given time, noting every query the simulator logs.
// Polling the log file wakes only this process, never the panel.
Watch watch(pid_t panel, const std::string& logPath, int seconds) {
    Watch w;
    const auto before = readCounters(panel);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    long seen = countQueries(logPath);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long now = countQueries(logPath);
        for (; seen < now; ++seen) {
            w.queryTimesS.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    w.threads = difference(before, readCounters(panel));
    w.total = sum(w.threads);
    return w;
}

void printWatch(const char* title, const Watch& w) {
    std::printf("%s, %.1f s:\n", title, w.seconds);
    for (const auto& t : w.threads) {
        std::printf("  thread %-16s cpu %8.3f ms  runs %5llu  sleeps %5llu  preempted %4llu\n",
                    t.name.c_str(), double(t.cpuNs) / 1e6, (unsigned long long)t.timeslices,
                    (unsigned long long)t.voluntary, (unsigned long long)t.involuntary);
    }
    std::printf("  queries at the simulator: %zu\n", w.queryTimesS.size());
}

Watch run(bool autoRefresh, int seconds) {
    char logPath[] = "/tmp/adc-bench-idle-XXXXXX";
    close(mkstemp(logPath));
    Watch w;
    {
        Sim sim({"--still", "-v"}, logPath);
        std::vector<std::string> args{sim.port()};
        if (autoRefresh) {
            args.push_back("--auto");
        }
        Child panel(programPath("bench_idle_panel"), args);
        if (panel.readLine(10000) != "ready") {
            std::fprintf(stderr, "bench_idle: the panel did not come up\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(kSettle);
        w = watch(panel.pid(), logPath, seconds);
    }
    std::remove(logPath);
    return w;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = static_cast<int>(adc::bench::numberOption(argc, argv, "--seconds", 30));
    const Watch idle = run(false, seconds);
    printWatch("connected, AutoRefresh off", idle);
    const Watch autoOn = run(true, seconds);
    printWatch("connected, AutoRefresh on", autoOn);

    std::vector<double> gaps;
    for (std::size_t i = 1; i < autoOn.queryTimesS.size(); ++i) {
        gaps.push_back(autoOn.queryTimesS[i] - autoOn.queryTimesS[i - 1]);
    }
    std::printf(
        "  gaps between queries (50 ms resolution): min %.2f s, median %.2f s, max %.2f s\n",
        percentile(gaps, 0), median(gaps), percentile(gaps, 100));

    // Qt flushes its pixmap cache once, 30 s after the last paint, and then
    // stops: a wake-up or two in a watch is that, a rate of them is a fault.
    const double perSecond = double(idle.total.timeslices) / idle.seconds;
    printSummary("idle wake-ups, AutoRefresh off",
                 std::to_string(idle.total.timeslices) + " in " + fixed(idle.seconds, 0) + " s (" +
                     fixed(perSecond, 2) + "/s)",
                 "none periodic, < 0.1/s", perSecond < 0.1);
    const double share = double(idle.total.cpuNs) / 1e9 / idle.seconds * 100;
    printSummary("idle CPU, AutoRefresh off",
                 fixed(double(idle.total.cpuNs) / 1e6, 3) + " ms in " + fixed(idle.seconds, 0) +
                     " s (" + fixed(share, 4) + " % of a core)",
                 "near zero, < 0.01 %", share < 0.01);
    const auto expected = static_cast<std::size_t>(autoOn.seconds / 5.0);
    const std::size_t queries = autoOn.queryTimesS.size();
    // The window's timer is a coarse one, which Qt may fire up to 5 % early or
    // late so that wake-ups line up; the log is looked at every 50 ms.
    const bool everyFive =
        (queries == expected || queries == expected + 1) &&
        (gaps.empty() || (percentile(gaps, 0) > 4.70 && percentile(gaps, 100) < 5.30));
    printSummary("AutoRefresh queries",
                 std::to_string(queries) + " in " + fixed(autoOn.seconds, 0) + " s, gaps " +
                     fixed(percentile(gaps, 0), 2) + ".." + fixed(percentile(gaps, 100), 2) + " s",
                 "one per 5 s", everyFive);
    const double perQuery = queries ? double(autoOn.total.timeslices) / double(queries) : 0;
    const double cpuPerQuery =
        double(autoOn.total.cpuNs) / 1e6 / double(std::max<std::size_t>(1, queries));
    printInfo("AutoRefresh cost per query",
              fixed(perQuery, 1) + " wake-ups, " + fixed(cpuPerQuery, 3) + " ms CPU");
    return 0;
}
