// A tool tip with the slider's position, shown above the thumb while it is dragged.
#pragma once

class QSlider;
class QWidget;

namespace adc {

void showPositionWhileDragging(QSlider& slider);

// The tool tip now shown, if any (for tests and the screenshot).
QWidget* shownToolTip();

} // namespace adc
