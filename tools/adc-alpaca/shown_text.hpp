// A client's own text, shown back in a message or a log line as it was
// written, but never able to break the line it lands in: control and
// direction-changing characters are spelled as escapes, and a long text is
// cut with an ellipsis.
#pragma once

#include <QString>

namespace alpaca {

inline constexpr qsizetype kShownChars = 64;

QString shown(QStringView text, qsizetype maxChars = kShownChars);
QString shown(QByteArrayView bytes, qsizetype maxChars = kShownChars); // bytes as Latin-1

} // namespace alpaca
