// bench_window_panel: the panel's start-up exactly as adc-panel's main() does it,
// with a probe that reports the first paint and the peak memory.
#include <QApplication>
#include <QIcon>

#include "Umain.hpp"
#include "first_paint.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("adc-panel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("adc-panel"));

    QIcon icon;
    for (const int size : {16, 32, 48, 256}) {
        icon.addFile(QStringLiteral(":/icons/adc-panel-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);

    TForm1 Form1;
    adc::bench::FirstPaint probe(Form1);
    Form1.show();
    probe.shown();
    return QApplication::exec();
}
