/*
 * Paints the status bar's current message itself, as one elided line over the style's panel, and
 * repaints in full whenever the message changes.
 */
#include "status_line.hpp"

#include <QPainter>
#include <QStyleOption>

namespace adc {

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    // QStatusBar repaints only its own, narrower message area on a change.
    connect(this, &QStatusBar::messageChanged, this, qOverload<>(&QWidget::update));
    // The full text goes here because the painted line may be elided.
    connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) {
        setToolTip(text);
        setAccessibleName(text);
    });
}

QString StatusLine::shownText() const {
    // Measures against the same rectangle paintEvent draws in, so the elided line fits it.
    return fontMetrics().elidedText(currentMessage(), Qt::ElideMiddle, textRect().width());
}

QRect StatusLine::textRect() const {
    return rect().adjusted(kTextLeft, 0, 0, 0);
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // The base class's painting is not called, so the background has to be drawn here, before the
    // text.
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownText());
}

} // namespace adc
