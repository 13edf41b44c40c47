// The platform's style with the metrics the window was laid out for: a 13-pixel
// check mark with its caption 4 pixels on, and group titles set into the frame line.
#pragma once

#include <QProxyStyle>

namespace adc {

class PanelStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Where the title's text starts, from the group's left edge, and the gap the
    // frame line leaves on either side of it.
    static constexpr int kTitleLeft = 8;
    static constexpr int kTitleGap = 2;
    // The frame's line: a dark line with a light one inside it.
    static constexpr int kFrameWidth = 2;

    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
};

// One instance for the application's lifetime, over the application's style.
PanelStyle* panelStyle();

// The first line of a group title: the only one a group box shows.
QString titleLine(const QString& title);

} // namespace adc
