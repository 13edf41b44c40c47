// adc-panel: the ADC's control panel. Takes no arguments and reads no settings.
#include <QApplication>
#include <QIcon>

#include "Umain.hpp"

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
    Form1.show();
    return QApplication::exec();
}
