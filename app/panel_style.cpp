/*
 * Gives the panel fixed check and radio button sizes and draws its plain group boxes itself,
 * leaving other controls to the base style. subControlRect works out where frame, title and
 * contents lie, and drawComplexControl asks it for the same rectangles, so layout and painting
 * agree. Both hand group boxes with a check box to the base style, and that condition must stay
 * the same in the two methods.
 */
#include "panel_style.hpp"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionGroupBox>
#include <qdrawutil.h>

namespace adc {

namespace {
constexpr int kIndicator = 13;
constexpr int kLabelSpacing = 4;
} // namespace

// Keeps what precedes the first line feed, so "Compensation(1~255)\n\n" becomes
// "Compensation(1~255)". Measuring and drawing both use this, which keeps the gap in the frame as
// wide as the text.
QString titleLine(const QString& title) {
    return title.section(QLatin1Char('\n'), 0, 0);
}

int PanelStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return kIndicator;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return kLabelSpacing;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect PanelStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                 SubControl sub, const QWidget* widget) const {
    // The cast gives null for an option of another type, which is then left to the base style.
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || group == nullptr ||
        (group->subControls & SC_GroupBoxCheckBox) != 0) {
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    const QRect& r = group->rect;
    // With a text height of 14, the frame starts 14 / 2 - 1 = 6 pixels below the top of the box.
    const int textHeight = group->fontMetrics.height();
    // The frame's top line runs through the middle of the title.
    const QRect frame = r.adjusted(0, textHeight / 2 - 1, 0, 0);
    switch (sub) {
    case SC_GroupBoxFrame:
        return frame;
    case SC_GroupBoxLabel: {
        const QString title = titleLine(group->text);
        if (title.isEmpty()) {
            return {};
        }
        // One gap wider than the text on both sides; drawing trims the gaps again, so the text
        // itself starts at kTitleLeft.
        return {r.left() + kTitleLeft - kTitleGap, r.top(),
                group->fontMetrics.horizontalAdvance(title) + 2 * kTitleGap, textHeight};
    }
    case SC_GroupBoxContents:
        // The top margin clears the lower half of the title, which hangs below the frame line, and
        // is never less than the frame's width.
        return frame.adjusted(kFrameWidth, qMax(kFrameWidth, textHeight / 2 + 1), -kFrameWidth,
                              -kFrameWidth);
    default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

void PanelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || group == nullptr ||
        (group->subControls & SC_GroupBoxCheckBox) != 0) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The frame must be drawn before the title, whose background then covers part of the line.
    if ((group->subControls & SC_GroupBoxFrame) != 0) {
        const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
        // Etched from the palette's own shades, so it reads on light and dark ground alike.
        qDrawShadeRect(painter, frame, group->palette, true, 1, 0);
    }
    const QString title = titleLine(group->text);
    if ((group->subControls & SC_GroupBoxLabel) != 0 && !title.isEmpty()) {
        const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
        // The title interrupts the frame line: the group's ground goes behind it.
        painter->fillRect(label, group->palette.brush(QPalette::Window));
        drawItemText(painter, label.adjusted(kTitleGap, 0, -kTitleGap, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, group->palette,
                     (group->state & State_Enabled) != 0, title, QPalette::WindowText);
    }
}

// Makes the one shared style on the first call, which must come after the QApplication is created,
// since qApp becomes its parent. QWidget::setStyle does not take ownership, so the widgets can
// share it.
PanelStyle* panelStyle() {
    // Parented to the application, so it outlives every window that uses it.
    static PanelStyle* style = [] {
        auto* s = new PanelStyle;
        s->setParent(qApp);
        return s;
    }();
    return style;
}

} // namespace adc
