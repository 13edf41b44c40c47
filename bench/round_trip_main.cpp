// bench_round_trip [--reads N]: the status round trip through the real link and
// window against adc-sim --still, and how much of it is more than the 14 ms of
// silence that ends every read.
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_args.hpp"
#include "child_process.hpp"
#include "raw_probe.hpp"
#include "stats.hpp"
#include "status_reader.hpp"

using namespace adc::bench;

namespace {

constexpr double kSilenceMs = adc::serial::QtSerialLink::kReadIntervalMs;
constexpr long kWarmUpReads = 20;

void printSpread(const char* what, const std::vector<double>& v, const char* unit) {
    std::printf("  %-34s median %8.3f  p90 %8.3f  p99 %8.3f  max %8.3f %s\n", what,
                percentile(v, 50), percentile(v, 90), percentile(v, 99), percentile(v, 100), unit);
}

} // namespace

int main(int argc, char** argv) {
    const long reads = adc::bench::numberOption(argc, argv, "--reads", 500);
    adc::bench::preferOffscreen();
    QApplication app(argc, argv);
    Sim sim({"--still"});

    // The terminal and the simulator alone, before the window holds the port.
    const auto raw = rawTurnarounds(sim.port(), 200);

    StatusReader reader(QString::fromStdString(sim.port()));
    if (!reader.opened()) {
        std::fprintf(stderr, "bench_round_trip: the window could not open %s\n",
                     sim.port().c_str());
        return 1;
    }
    reader.run(kWarmUpReads);
    reader.run(reads);
    // Measured right after, so that it sees the same machine load.
    const auto sleepLate = sleepOvershoots(adc::serial::QtSerialLink::kReadIntervalMs,
                                           static_cast<int>(std::min(reads, 500L)));

    std::vector<double> total, reply, silence, delivery, handler, overhead;
    for (const auto& s : reader.samples()) {
        total.push_back(s.totalMs);
        reply.push_back(s.replyMs);
        silence.push_back(s.silenceMs);
        delivery.push_back(s.deliveryMs);
        handler.push_back(s.handlerUs);
        overhead.push_back(s.totalMs - kSilenceMs);
    }
    std::printf("status round trip, %ld reads after %ld warm-up, port %s\n", reads, kWarmUpReads,
                sim.port().c_str());
    printSpread("terminal + simulator alone", raw, "ms");
    printSpread("Read click -> reply readable", reply, "ms");
    printSpread("reply readable -> chunk delivered", silence, "ms");
    printSpread("Read click -> chunk delivered", delivery, "ms");
    printSpread("window's handler", handler, "us");
    printSpread("Read click -> frame shown", total, "ms");
    printSpread("above the 14 ms silence", overhead, "ms");
    printSpread("a plain 14 ms sleep, lateness", sleepLate, "ms");
    std::printf("  lost reads: %ld\n", reader.lost());
    if (const char* dump = std::getenv("ADC_BENCH_DUMP")) {
        // One line per read, for looking at the slow ones.
        if (FILE* f = std::fopen(dump, "w")) {
            for (const auto& s : reader.samples()) {
                std::fprintf(f, "%.3f %.3f %.3f %.1f\n", s.totalMs, s.replyMs, s.silenceMs,
                             s.handlerUs);
            }
            std::fclose(f);
        }
    }

    const double med = percentile(overhead, 50);
    const double p99 = percentile(overhead, 99);
    printSummary("round trip median (overhead above 14 ms)",
                 fixed(percentile(total, 50), 2) + " ms (" + fixed(med, 2) + " ms)", "<= 1 ms",
                 med <= 1.0);
    printSummary("round trip p99 (overhead above 14 ms)",
                 fixed(percentile(total, 99), 2) + " ms (" + fixed(p99, 2) + " ms)", "<= 3 ms",
                 p99 <= 3.0);
    printInfo("plain 14 ms sleep on this machine, lateness median / p99",
              fixed(percentile(sleepLate, 50), 2) + " / " + fixed(percentile(sleepLate, 99), 2) +
                  " ms");
    return reader.lost() == 0 ? 0 : 1;
}
