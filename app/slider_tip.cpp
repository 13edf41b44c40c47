#include "slider_tip.hpp"

#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

namespace adc {

void showPositionWhileDragging(QSlider& slider, TipSide side) {
    QObject::connect(&slider, &QSlider::sliderMoved, &slider, [&slider, side](int position) {
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = slider.orientation();
        option.minimum = slider.minimum();
        option.maximum = slider.maximum();
        option.sliderPosition = position;
        option.sliderValue = position;
        const QRect thumb = slider.style()->subControlRect(QStyle::CC_Slider, &option,
                                                           QStyle::SC_SliderHandle, &slider);
        const QPoint anchor = side == TipSide::Above ? QPoint(thumb.center().x(), thumb.top() - 24)
                                                     : QPoint(thumb.left() - 32, thumb.top());
        QToolTip::showText(slider.mapToGlobal(anchor), QString::number(position), &slider);
    });
}

} // namespace adc
