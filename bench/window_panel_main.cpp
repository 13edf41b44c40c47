// bench_window_panel [--ports-first]: the panel's start-up exactly as adc-panel's
// main() does it, with a probe that reports the first paint and the peak memory.
// --ports-first lists the serial ports once on their own before the window is
// built, and reports how long that took, to show what share of start-up it is.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "Umain.hpp"
#include "app_identity.hpp"
#include "first_paint.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    adc::bench::FirstPaint probe;
    adc::applyPanelIdentity();

    if (argc > 1 && std::strcmp(argv[1], "--ports-first") == 0) {
        const auto start = adc::bench::monotonicNs();
        const auto ports = adc::discoverPorts();
        std::printf("ports_ns %lld ports %lld ", adc::bench::monotonicNs() - start,
                    static_cast<long long>(ports.size()));
    }
    TForm1 Form1;
    probe.built(Form1);
    Form1.show();
    probe.shown();
    return QApplication::exec();
}
