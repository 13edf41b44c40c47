#include "slider_tip.hpp"

#include <QApplication>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <algorithm>

namespace adc {

namespace {

// Between the tip's lower edge and the thumb's top.
constexpr int kGapAboveThumb = 2;

QRect thumbRect(const QSlider& slider, int position) {
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = position;
    option.sliderValue = position;
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                          &slider);
}

} // namespace

QWidget* shownToolTip() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

void showPositionWhileDragging(QSlider& slider) {
    QObject::connect(&slider, &QSlider::sliderMoved, &slider, [&slider](int position) {
        const QRect thumb = thumbRect(slider, position);
        const QPoint top = slider.mapToGlobal(QPoint(thumb.center().x(), thumb.top()));
        QToolTip::showText(top, QString::number(position), &slider);
        // QToolTip puts the tip below and to the right of the point it is
        // given, by an offset of its own: once it has its size, it is set
        // centred above the thumb, within the screen.
        QWidget* tip = shownToolTip();
        if (tip == nullptr) {
            return;
        }
        const QSize size = tip->frameGeometry().size(); // move() places the frame
        QPoint place(top.x() - (size.width() - 1) / 2, top.y() - kGapAboveThumb - size.height());
        if (const QScreen* screen = slider.screen()) {
            const QRect room = screen->geometry();
            place.setX(std::clamp(place.x(), room.left(),
                                  std::max(room.left(), room.right() + 1 - size.width())));
            place.setY(std::max(place.y(), room.top()));
        }
        tip->move(place);
    });
}

} // namespace adc
