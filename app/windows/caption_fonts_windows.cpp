#include "caption_fonts.hpp"

namespace adc {

// Windows has Tahoma, but not its ℃ or full-width colon; Windows' own
// Chinese faces hold both. Under wine on a Linux desktop neither may be
// there, and the Linux panel's faces stand in as they do on Linux.
QStringList captionFallbackFonts() {
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun"),
            QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("WenQuanYi Micro Hei")};
}

} // namespace adc
