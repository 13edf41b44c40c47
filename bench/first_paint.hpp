// Start-up probe shared by the panel's and the bare window's timing programs:
// prints when the window was first painted and how much memory the process has
// ever held, then ends the program.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace adc::bench {

inline long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline long peakRssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// The first paint event is when the window has pixels: with the offscreen
// platform it comes from the expose that show() leads to, as on a desktop.
// Memory is read a little later, once whatever the first paint set off has run.
class FirstPaint : public QObject {
public:
    // Made right after the QApplication, so the time it notes is when Qt was up.
    FirstPaint() : appNs_(monotonicNs()) {}

    // The window is constructed and about to be shown.
    void built(QWidget& window) {
        builtNs_ = monotonicNs();
        window.installEventFilter(this);
    }
    void shown() { shownNs_ = monotonicNs(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && paintedNs_ == 0) {
            paintedNs_ = monotonicNs();
            QTimer::singleShot(300, this, [this] {
                std::printf("app_ns %lld built_ns %lld shown_ns %lld painted_ns %lld hwm_kb %ld\n",
                            appNs_, builtNs_, shownNs_, paintedNs_, peakRssKb());
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    long long appNs_ = 0;
    long long builtNs_ = 0;
    long long shownNs_ = 0;
    long long paintedNs_ = 0;
};

} // namespace adc::bench
