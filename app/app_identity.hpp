// The panel's name and icon as the desktop sees them.
#pragma once

namespace adc {

// Call once the QApplication exists, before the window is shown.
void applyPanelIdentity();

} // namespace adc
