// A label for texts that come from outside (a port name the user typed): it
// keeps the whole text, as its tooltip and accessible name too, and when that
// is wider than the room it may take, shows the middle elided rather than
// running under the control beside it.
#pragma once

#include <QLabel>

namespace adc {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Sets the text, and the tooltip and accessible name that hold it whole.
    void setFullText(const QString& text);

    // The text as drawn in the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace adc
