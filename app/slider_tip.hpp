// A tool tip with the slider's position, shown beside the thumb while it is dragged.
#pragma once

class QSlider;

namespace adc {

enum class TipSide { Above, Left };

void showPositionWhileDragging(QSlider& slider, TipSide side);

} // namespace adc
