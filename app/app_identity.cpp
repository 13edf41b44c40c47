#include "app_identity.hpp"

#include <QApplication>
#include <QIcon>

#include "maker.hpp"

namespace adc {

void applyPanelIdentity() {
    QApplication::setApplicationName(QStringLiteral("adc-panel"));
    QApplication::setApplicationVersion(QString::fromUtf8(kPanelVersion));
    // Lets Wayland and the task bar match the window to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("adc-panel"));
    QIcon icon;
    for (const int size : {16, 32, 48, 256}) {
        icon.addFile(QStringLiteral(":/icons/adc-panel-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
}

} // namespace adc
