#include "caption_fonts.hpp"

namespace adc {

// A condensed face keeps captions inside their designed widths; a CJK face
// supplies the full-width colon. The packages depend on both.
QStringList captionFallbackFonts() {
    return {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("WenQuanYi Micro Hei")};
}

} // namespace adc
