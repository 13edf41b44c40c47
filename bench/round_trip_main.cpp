// bench_round_trip [--reads N] [--ser2net]: the status round trip through the real
// link and window against adc-sim --still, and how much of it is more than the
// quiet after a reply that ends every read (the link's, in whole milliseconds
// as the link's timer waits it). With --ser2net, the same again through a
// real ser2net on loopback serving the simulator's terminal (tcp://127.0.0.1:N),
// once as ser2net comes and once with its chardelay off.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bench_args.hpp"
#include "child_process.hpp"
#include "link_quiet.hpp"
#include "qt_serial_link.hpp"
#include "raw_probe.hpp"
#include "ser2net_runner.hpp"
#include "stats.hpp"
#include "status_reader.hpp"

using namespace adc::bench;

namespace {

constexpr long kWarmUpReads = 20;

void printSpread(const char* what, const std::vector<double>& v, const char* unit) {
    std::printf("  %-34s median %8.3f  p90 %8.3f  p99 %8.3f  max %8.3f %s\n", what,
                percentile(v, 50), percentile(v, 90), percentile(v, 99), percentile(v, 100), unit);
}

struct RoundTrips {
    std::vector<double> total, reply, silence, delivery, handler, overhead;
    long lost = 0;
    double quietMs = 0; // the link's quiet after a reply, as its timer waits it
};

// Reads through the window opened on `portName`; nullopt when it cannot open it.
std::optional<RoundTrips> measure(const QString& portName, long reads) {
    StatusReader reader(portName);
    if (!reader.opened()) {
        std::fprintf(stderr, "bench_round_trip: the window could not open %s\n",
                     qPrintable(portName));
        return std::nullopt;
    }
    reader.run(kWarmUpReads);
    reader.run(reads);
    RoundTrips r;
    const auto quiet = adc::quietAfterReply(reader.form().Ser->linkFacts());
    r.quietMs = static_cast<double>(std::chrono::ceil<std::chrono::milliseconds>(quiet).count());
    for (const auto& s : reader.samples()) {
        r.total.push_back(s.totalMs);
        r.reply.push_back(s.replyMs);
        r.silence.push_back(s.silenceMs);
        r.delivery.push_back(s.deliveryMs);
        r.handler.push_back(s.handlerUs);
        r.overhead.push_back(s.totalMs - r.quietMs);
    }
    r.lost = reader.lost();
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
    return r;
}

void printBreakdown(const RoundTrips& r) {
    printSpread("Read click -> reply readable", r.reply, "ms");
    printSpread("reply readable -> chunk delivered", r.silence, "ms");
    printSpread("Read click -> chunk delivered", r.delivery, "ms");
    printSpread("window's handler", r.handler, "us");
    printSpread("Read click -> frame shown", r.total, "ms");
    std::printf("  the link's quiet after a reply: %.0f ms\n", r.quietMs);
    printSpread("above the link's quiet", r.overhead, "ms");
    std::printf("  lost reads: %ld\n", r.lost);
}

} // namespace

int main(int argc, char** argv) {
    const long reads = adc::bench::numberOption(argc, argv, "--reads", 500);
    const bool throughSer2net = std::any_of(
        argv + 1, argv + argc, [](const char* a) { return !std::strcmp(a, "--ser2net"); });
    adc::bench::preferOffscreen();
    QApplication app(argc, argv);
    Sim sim({"--still"});

    // The terminal and the simulator alone, before the window holds the port.
    const auto raw = rawTurnarounds(sim.port(), 200);

    const auto direct = measure(QString::fromStdString(sim.port()), reads);
    if (!direct) {
        return 1;
    }
    // Measured right after, so that it sees the same machine load.
    const auto sleepLate =
        sleepOvershoots(static_cast<int>(direct->quietMs), static_cast<int>(std::min(reads, 500L)));

    std::printf("status round trip, %ld reads after %ld warm-up, port %s\n", reads, kWarmUpReads,
                sim.port().c_str());
    printSpread("terminal + simulator alone", raw, "ms");
    printBreakdown(*direct);
    const std::string sleepLabel = "a plain " + fixed(direct->quietMs, 0) + " ms sleep, lateness";
    printSpread(sleepLabel.c_str(), sleepLate, "ms");

    // ser2net as installed, then without its wait for a pause in the device's
    // output before it passes bytes on (chardelay).
    std::optional<RoundTrips> network;
    std::optional<RoundTrips> noCharDelay;
    for (const bool charDelay : {true, false}) {
        if (!throughSer2net) {
            break;
        }
        Ser2net server(QString::fromStdString(sim.port()),
                       charDelay ? QStringList{} : QStringList{QStringLiteral("chardelay: false")});
        if (!server.running()) {
            std::fprintf(stderr, "bench_round_trip: ser2net did not start (installed?)\n%s",
                         qPrintable(server.log()));
            return 1;
        }
        auto& result = charDelay ? network : noCharDelay;
        result = measure(server.name(), reads);
        if (!result) {
            return 1;
        }
        std::printf("status round trip through ser2net%s, %ld reads after %ld warm-up, %s\n",
                    charDelay ? "" : " with chardelay: false", reads, kWarmUpReads,
                    qPrintable(server.name()));
        printBreakdown(*result);
    }

    const double med = percentile(direct->overhead, 50);
    const double p99 = percentile(direct->overhead, 99);
    printSummary("round trip median (overhead above the quiet)",
                 fixed(percentile(direct->total, 50), 2) + " ms (" + fixed(med, 2) + " ms)",
                 "<= 1 ms", med <= 1.0);
    printSummary("round trip p99 (overhead above the quiet)",
                 fixed(percentile(direct->total, 99), 2) + " ms (" + fixed(p99, 2) + " ms)",
                 "<= 3 ms", p99 <= 3.0);
    for (const auto* r : {&network, &noCharDelay}) {
        if (*r) {
            printInfo(r == &network ? "round trip through ser2net, median / p99 (above its quiet)"
                                    : "the same with chardelay: false",
                      fixed(percentile((*r)->total, 50), 2) + " / " +
                          fixed(percentile((*r)->total, 99), 2) + " ms (" +
                          fixed(percentile((*r)->overhead, 50), 2) + " / " +
                          fixed(percentile((*r)->overhead, 99), 2) + " ms)");
        }
    }
    printInfo("plain sleep of the quiet on this machine, lateness median / p99",
              fixed(percentile(sleepLate, 50), 2) + " / " + fixed(percentile(sleepLate, 99), 2) +
                  " ms");
    const bool noneLost = direct->lost == 0 && (!network || network->lost == 0) &&
                          (!noCharDelay || noCharDelay->lost == 0);
    return noneLost ? 0 : 1;
}
