// bench_soak [--reads N]: N status reads back to back through the real link and
// window against adc-sim, watching for lost replies, memory growth and leaked
// descriptors.
#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bench_args.hpp"
#include "child_process.hpp"
#include "proc_stats.hpp"
#include "stats.hpp"
#include "status_reader.hpp"

using namespace adc::bench;

namespace {

// Allocators and Qt's caches settle in the first reads; growth is counted after them.
constexpr long kSettleReads = 200;

} // namespace

// Runs the reads inside a block, sampling memory and descriptors from the callback after each
// completed read, then compares the end figures with those taken once things had settled. The exit
// code is 1 only when the log file or the window cannot be opened; a missed goal shows in the
// summary lines alone.
int main(int argc, char** argv) {
    const long reads = adc::bench::numberOption(argc, argv, "--reads", 5000);
    adc::bench::preferOffscreen();
    QApplication app(argc, argv);
    // mkstemp writes the chosen name over the X's, so this has to be a writable array.
    char logPath[] = "/tmp/adc-bench-soak-XXXXXX";
    const int logFd = mkstemp(logPath);
    if (logFd < 0) {
        std::perror("bench_soak: mkstemp");
        return 1;
    }
    close(logFd);
    long settledRss = 0, maxRss = 0;
    int settledFds = 0, maxFds = 0;
    const auto started = std::chrono::steady_clock::now();
    {
        // Declared before the reader so that it is destroyed after it: the window goes first, then
        // the simulator, and the log is removed once both are gone.
        Sim sim({"--still", "-v"}, logPath);
        StatusReader reader(QString::fromStdString(sim.port()));
        if (!reader.opened()) {
            std::fprintf(stderr, "bench_soak: the window could not open %s\n", sim.port().c_str());
            return 1;
        }
        // Taken before run allocates room for all its samples. That storage is therefore in place
        // by the settled figure and does not count as growth.
        const long startRss = statusKb(0, "VmRSS");
        const int startFds = openFdCount(0);
        // 5000 reads give a line every 250. Below 20 reads the division gives 0, which max raises
        // to 1, as the modulo below cannot take a zero.
        const long every = std::max(1L, reads / 20);
        reader.run(reads, [&](long done) {
            // A run shorter than kSettleReads takes its baseline at the last read; otherwise
            // settledRss would stay 0 and the whole process would count as growth.
            if (done == std::min(kSettleReads, reads)) {
                settledRss = statusKb(0, "VmRSS");
                settledFds = openFdCount(0);
            }
            // The second test adds the last read when it is no multiple: 5010 reads report at 5000
            // and again at 5010.
            if (done % every == 0 || done == reads) {
                const long rss = statusKb(0, "VmRSS");
                const int fds = openFdCount(0);
                maxRss = std::max(maxRss, rss);
                maxFds = std::max(maxFds, fds);
                std::printf("  %8ld reads  RSS %6ld kB  fds %d  lost %ld\n", done, rss, fds,
                            reader.lost());
                std::fflush(stdout);
            }
        });
        const long endRss = statusKb(0, "VmRSS");
        const int endFds = openFdCount(0);
        const double minutes =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;
        // Made after the end figures were read: it is the benchmark's, not the panel's.
        std::vector<double> total;
        total.reserve(reader.samples().size());
        for (const auto& s : reader.samples()) {
            total.push_back(s.totalMs);
        }
        const bool shown = reader.form().wdLabel->text() == QStringLiteral("25.00\u2103");
        const long queries = countQueries(logPath);
        std::printf("soak: %ld reads in %.1f min; round trip median %.2f ms, p99 %.2f ms, max "
                    "%.2f ms\n",
                    reads, minutes, percentile(total, 50), percentile(total, 99),
                    percentile(total, 100));
        std::printf("  RSS kB: before %ld, after %ld reads %ld, end %ld, highest sample %ld\n",
                    startRss, kSettleReads, settledRss, endRss, maxRss);
        std::printf("  fds: before %d, after %ld reads %d, end %d, highest sample %d\n", startFds,
                    kSettleReads, settledFds, endFds, maxFds);
        std::printf("  queries the simulator received %ld, frames shown %zu, lost %ld, last "
                    "temperature shown %s\n",
                    queries, reader.samples().size(), reader.lost(),
                    qPrintable(reader.form().wdLabel->text()));
        // A read without an answer is asked again, so the sample count alone can look complete. If
        // one reply of 5000 is lost, there are still 5000 samples, but lost is 1 and the simulator
        // has seen 5001 queries.
        const bool noneLost = reader.lost() == 0 && queries == reads &&
                              static_cast<long>(reader.samples().size()) == reads && shown;
        printSummary("soak " + std::to_string(reads) + " reads, replies lost",
                     std::to_string(reader.lost()) + " (simulator saw " + std::to_string(queries) +
                         " queries)",
                     "0", noneLost);
        printSummary("soak RSS growth after the first " + std::to_string(kSettleReads) + " reads",
                     std::to_string(endRss - settledRss) + " kB", "< 1024 kB",
                     endRss - settledRss < 1024);
        // Equality is asked for, so ending with fewer descriptors than at the start also misses
        // the goal.
        printSummary("soak descriptor growth", std::to_string(endFds - startFds), "0",
                     endFds == startFds);
    }
    std::remove(logPath);
    return 0;
}
