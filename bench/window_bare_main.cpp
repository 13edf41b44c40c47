// bench_window_bare [--text]: an empty Qt Widgets window of the panel's size, the
// least a Qt window can cost, timed the same way as the panel. With --text it
// also shows one label and one button, so that the fonts every window with text
// must load are counted too.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

#include "first_paint.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    adc::bench::FirstPaint probe;
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    // The panel's fixed size, so that both hold the same number of pixels.
    window.setFixedSize(337, 563);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("25.00\u2103")));
        layout->addWidget(new QPushButton(QStringLiteral("Read")));
    }
    probe.built(window);
    window.show();
    probe.shown();
    return QApplication::exec();
}
