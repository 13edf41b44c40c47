// bench_window_bare: an empty Qt Widgets window of the panel's size, the least a
// Qt window can cost, timed the same way as the panel.
#include <QApplication>
#include <QWidget>

#include "first_paint.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    // The panel's fixed size, so that both hold the same number of pixels.
    window.setFixedSize(337, 563);
    adc::bench::FirstPaint probe(window);
    window.show();
    probe.shown();
    return QApplication::exec();
}
