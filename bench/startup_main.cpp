// bench_startup [--runs N]: time from starting the process to the first paint of
// its window, and peak memory, for the panel and for a bare window, each started
// N times in turn so that both see the same machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_args.hpp"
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

// Milliseconds from starting the process, for each point the window reports.
struct Runs {
    std::vector<double> appMs, builtMs, shownMs, paintMs, hwmKb;
    std::vector<double> portsMs; // only with --ports-first
};

bool startOnce(const std::string& program, const std::vector<std::string>& args, Runs& runs) {
    const long long started = monotonicNs();
    Child child(programPath(program), args);
    std::istringstream line(child.readLine(20000));
    std::map<std::string, long long> values;
    std::string key;
    long long value = 0;
    while (line >> key >> value) {
        values[key] = value;
    }
    child.stop();
    if (values["painted_ns"] == 0) {
        return false;
    }
    const auto ms = [&](const char* k) { return double(values[k] - started) / 1e6; };
    runs.appMs.push_back(ms("app_ns"));
    runs.builtMs.push_back(ms("built_ns"));
    runs.shownMs.push_back(ms("shown_ns"));
    runs.paintMs.push_back(ms("painted_ns"));
    runs.hwmKb.push_back(double(values["hwm_kb"]));
    runs.portsMs.push_back(double(values["ports_ns"]) / 1e6);
    return true;
}

void printRuns(const char* name, const Runs& r) {
    std::printf("  %-16s QApplication %6.1f  window built %6.1f  show() returned %6.1f  first "
                "paint %6.1f ms (min %6.1f, max %6.1f); peak RSS %6.0f kB\n",
                name, median(r.appMs), median(r.builtMs), median(r.shownMs), median(r.paintMs),
                percentile(r.paintMs, 0), percentile(r.paintMs, 100), median(r.hwmKb));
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
    count = static_cast<int>(adc::bench::numberOption(argc, argv, "--runs", count));
    adc::bench::preferOffscreen();
    Runs panel, bare, text;
    // One unmeasured start of each first, so that all find the libraries in the page cache.
    Runs discard;
    startOnce("bench_window_panel", {}, discard);
    startOnce("bench_window_bare", {"--text"}, discard);
    for (int i = 0; i < count; ++i) {
        if (!startOnce("bench_window_panel", {}, panel) ||
            !startOnce("bench_window_bare", {}, bare) ||
            !startOnce("bench_window_bare", {"--text"}, text)) {
            std::fprintf(stderr, "bench_startup: a window did not report its first paint\n");
            return 1;
        }
    }
    Runs portsFirst;
    for (int i = 0; i < std::min(count, 5); ++i) {
        startOnce("bench_window_panel", {"--ports-first"}, portsFirst);
    }
    std::vector<double> real;
    for (int i = 0; i < 3; ++i) {
        real.push_back(realPanelPeakKb());
    }
    std::printf("start-up, %d runs each, QT_QPA_PLATFORM=%s, medians from process start:\n", count,
                std::getenv("QT_QPA_PLATFORM"));
    printRuns("panel", panel);
    printRuns("bare window", bare);
    printRuns("bare with text", text);
    std::printf("  adc-panel itself, 1.5 s after start: peak RSS median %.0f kB\n", median(real));

    const double timeRatio = median(panel.paintMs) / median(bare.paintMs);
    const double memRatio = median(panel.hwmKb) / median(bare.hwmKb);
    printSummary("start-up to first paint, panel / bare",
                 fixed(median(panel.paintMs), 1) + " / " + fixed(median(bare.paintMs), 1) +
                     " ms = " + fixed(timeRatio, 2) + "x",
                 "<= 1.5x", timeRatio <= 1.5);
    printSummary("peak RSS, panel / bare",
                 fixed(median(panel.hwmKb) / 1024, 1) + " / " +
                     fixed(median(bare.hwmKb) / 1024, 1) + " MB = " + fixed(memRatio, 2) + "x",
                 "<= 1.2x", memRatio <= 1.2);
    printInfo("listing the serial ports at start (in the window's construction)",
              fixed(median(portsFirst.portsMs), 1) + " ms");
    const double textTimeRatio = median(panel.paintMs) / median(text.paintMs);
    const double textMemRatio = median(panel.hwmKb) / median(text.hwmKb);
    printInfo("panel / bare window with a label and a button",
              fixed(textTimeRatio, 2) + "x start-up, " + fixed(textMemRatio, 2) + "x peak RSS");
    return 0;
}
