/*
 * Stores the whole text in the label and shortens it only while painting, so a change of width
 * needs no new text.
 */
#include "elided_label.hpp"

#include <QPainter>
#include <QStyle>

namespace adc {

void ElidedLabel::setFullText(const QString& text) {
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

// Replaces QLabel's own drawing, which would clip a long text.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

} // namespace adc
