#include "app_identity.hpp"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include "maker.hpp"

namespace adc {

namespace {

constexpr int kIconSizes[] = {16, 32, 48, 256};

QString iconFile(int size) {
    return QStringLiteral(":/icons/adc-panel-%1.png").arg(size);
}

} // namespace

void applyPanelIdentity() {
    QApplication::setApplicationName(QStringLiteral("adc-panel"));
    QApplication::setApplicationVersion(QString::fromUtf8(kPanelVersion));
    // Lets Wayland and the task bar match the window to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("adc-panel"));
    QApplication::setWindowIcon(panelIcon());
}

QIcon panelIcon() {
    QIcon icon;
    for (const int size : kIconSizes) {
        // The files are PNG, and said so: left to guess, the reader would first load
        // every image plugin on the system to ask each one (a millisecond or more, before
        // the window could show).
        QImageReader reader(iconFile(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

QIcon panelIconAsQtReadsIt() {
    QIcon icon;
    for (const int size : kIconSizes) {
        icon.addFile(iconFile(size), QSize(size, size));
    }
    return icon;
}

} // namespace adc
