// bench_startup [--runs N]: time from starting the process to the first paint of
// its window, and peak memory, for the panel and for a bare window, each started
// N times in turn so that both see the same machine.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <ctime>
#include <vector>

#include "child_process.hpp"
#include "proc_stats.hpp"
#include "stats.hpp"

using namespace adc::bench;

namespace {

// The clock the windows report on, CLOCK_MONOTONIC, which all processes share.
long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Runs {
    std::vector<double> paintMs, shownMs, hwmKb;
};

bool startOnce(const std::string& program, Runs& runs) {
    const long long started = monotonicNs();
    Child child(programPath(program), {});
    std::istringstream line(child.readLine(20000));
    std::string key;
    long long painted = 0, shown = 0;
    long hwm = 0;
    line >> key >> painted >> key >> shown >> key >> hwm;
    child.stop();
    if (painted == 0) {
        return false;
    }
    runs.paintMs.push_back(double(painted - started) / 1e6);
    runs.shownMs.push_back(double(shown - started) / 1e6);
    runs.hwmKb.push_back(double(hwm));
    return true;
}

void printRuns(const char* name, const Runs& r) {
    std::printf("  %-14s first paint median %7.1f ms (min %7.1f, max %7.1f); show() returned "
                "median %7.1f ms; peak RSS median %6.0f kB\n",
                name, median(r.paintMs), percentile(r.paintMs, 0), percentile(r.paintMs, 100),
                median(r.shownMs), median(r.hwmKb));
}

// The real adc-panel, left to settle: its peak memory, to check the timed copy against.
double realPanelPeakKb() {
    Child panel(ADC_PANEL_PATH, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return double(statusKb(panel.pid(), "VmHWM"));
}

} // namespace

int main(int argc, char** argv) {
    int count = 15;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            count = std::stoi(argv[i + 1]);
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Runs panel, bare;
    // One unmeasured start of each first, so that both find the libraries in the page cache.
    Runs discard;
    startOnce("bench_window_panel", discard);
    startOnce("bench_window_bare", discard);
    for (int i = 0; i < count; ++i) {
        if (!startOnce("bench_window_panel", panel) || !startOnce("bench_window_bare", bare)) {
            std::fprintf(stderr, "bench_startup: a window did not report its first paint\n");
            return 1;
        }
    }
    std::vector<double> real;
    for (int i = 0; i < 3; ++i) {
        real.push_back(realPanelPeakKb());
    }
    std::printf("start-up, %d runs each, QT_QPA_PLATFORM=%s:\n", count,
                std::getenv("QT_QPA_PLATFORM"));
    printRuns("panel", panel);
    printRuns("bare window", bare);
    std::printf("  adc-panel itself, 1.5 s after start: peak RSS median %.0f kB\n", median(real));

    const double timeRatio = median(panel.paintMs) / median(bare.paintMs);
    const double memRatio = median(panel.hwmKb) / median(bare.hwmKb);
    printSummary("start-up to first paint, panel / bare",
                 fixed(median(panel.paintMs), 1) + " / " + fixed(median(bare.paintMs), 1) +
                     " ms = " + fixed(timeRatio, 2) + "x",
                 "<= 1.2x", timeRatio <= 1.2);
    printSummary("peak RSS, panel / bare",
                 fixed(median(panel.hwmKb) / 1024, 1) + " / " + fixed(median(bare.hwmKb) / 1024, 1) +
                     " MB = " + fixed(memRatio, 2) + "x",
                 "<= 1.2x", memRatio <= 1.2);
    return 0;
}
