// The panel's name and icon as the desktop sees them.
#pragma once

#include <QIcon>

namespace adc {

// Call once the QApplication exists, before the window is shown.
void applyPanelIdentity();

// The window's icon, read from the panel's own PNG files in every size it comes in.
QIcon panelIcon();
// The same files as QIcon::addFile reads them, to hold panelIcon() to.
QIcon panelIconAsQtReadsIt();

} // namespace adc
