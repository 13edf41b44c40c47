// bench_idle_panel PORT [--auto]: the panel shown and connected to PORT, then
// left alone, so that bench_idle can watch what it costs. With --auto the
// AutoRefresh box is ticked as a user would. Prints "ready" once settled.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Umain.hpp"
#include "bench_args.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [--auto]\n", argv[0]);
        return 2;
    }
    const bool autoRefresh = argc > 2 && std::strcmp(argv[2], "--auto") == 0;
    adc::bench::preferOffscreen();
    QApplication app(argc, argv);
    PanelServices services;
    services.showMessage = [](const QString& text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    services.openUrl = [](const QUrl&) {};
    TForm1 form(std::move(services));
    form.show();
    form.connList->setEditText(QString::fromLocal8Bit(argv[1]));
    form.connButton->click();
    if (form.openFlag != 1) {
        return 1;
    }
    if (autoRefresh) {
        form.autoflash->click();
    }
    // Announced from the event loop, once everything the show queued has run.
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    std::signal(SIGTERM, [](int) { _exit(0); });
    return QApplication::exec();
}
