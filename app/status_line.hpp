// A status bar that shows one line of text edge to edge, as a simple panel does:
// the window is fixed in size, so there is no size grip to leave room for. A
// line wider than the window (a long port name) shows its middle elided; the
// whole line stays its tooltip and accessible name.
#pragma once

#include <QStatusBar>

namespace adc {

class StatusLine : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kTextLeft = 2;

    explicit StatusLine(QWidget* parent = nullptr);

    // Where the line's text is drawn.
    QRect textRect() const;

    // The line as drawn in that room.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace adc
