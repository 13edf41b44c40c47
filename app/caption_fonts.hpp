// The faces that stand in for Tahoma, the face the captions were designed in,
// where it is missing, and that supply what it lacks: the degree Celsius sign
// and the full-width colon and brackets. Each platform names its own.
#pragma once

#include <QStringList>

namespace adc {

// In order of preference; faces the system lacks are passed over.
QStringList captionFallbackFonts();

} // namespace adc
