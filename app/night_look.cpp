#include "night_look.hpp"

#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QWidget>

#include "night_light.hpp"
#include "panel_style.hpp"

namespace adc {

NightLook::NightLook(QWidget& window) : window_(window) {
    shortcut_ = new QShortcut(kToggleKey, &window);
    connect(shortcut_, &QShortcut::activated, this, &NightLook::toggle);
}

NightLook::~NightLook() {
    setOn(false);
    delete shortcut_;
}

void NightLook::setOn(bool on) {
    if (on == on_) {
        return;
    }
    on_ = on;
    if (!on) {
        qApp->removeEventFilter(this);
        restore();
        return;
    }
    darken(window_);
    // A tool tip or popup already open goes dark with the window.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) {
            darken(*top);
        }
    }
    // Windows opened from now on (message boxes, the port list, tool tips)
    // are darkened before they are first painted.
    qApp->installEventFilter(this);
}

bool NightLook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (!isDark(widget) && (widget->isWindow() || isDark(widget->window()))) {
            darken(*widget);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool NightLook::isDark(const QWidget* widget) const {
    // A widget closed at night may leave its address to a new one.
    const auto found = known_.constFind(widget);
    return found != known_.cend() && !found.value().isNull();
}

void NightLook::darken(QWidget& top) {
    days_.removeIf([](const Day& day) { return day.widget.isNull(); });
    known_.removeIf([](const auto& entry) { return entry.value().isNull(); });
    QList<QWidget*> widgets{&top};
    widgets += top.findChildren<QWidget*>();
    const qsizetype first = days_.size();
    // Everything is noted before anything changes: a window may set its
    // children's colours again when its own change.
    for (QWidget* widget : widgets) {
        if (isDark(widget)) {
            continue;
        }
        known_.insert(widget, widget);
        days_.append({widget, widget->palette(), widget->testAttribute(Qt::WA_SetPalette),
                      widget->testAttribute(Qt::WA_SetStyle) ? widget->style() : nullptr});
    }
    const QPalette night = nightPalette();
    QPalette ownGround = night;
    ownGround.setColor(QPalette::Window, QColor(night::kOwnGround, 0, 0));
    for (qsizetype i = first; i < days_.size(); ++i) {
        QWidget* widget = days_[i].widget;
        widget->setStyle(nightStyle());
        // A group with a ground of its own by day keeps one, in a dark red,
        // and a message box stands out from the black window it covers.
        const bool own = widget->isWindow() ? widget != &window_
                                            : days_[i].ownPalette && widget->autoFillBackground();
        widget->setPalette(own ? ownGround : night);
        // Through the children of each window, for a window's own effect is
        // not repainted: what a window paints itself is its ground, from the palette.
        const QWidget* parent = widget->parentWidget();
        if (!widget->isWindow() && parent != nullptr && parent->isWindow() &&
            widget->graphicsEffect() == nullptr) {
            widget->setGraphicsEffect(new RedLightOnly);
        }
    }
}

void NightLook::restore() {
    // Children first, the window last: its own colour rules run again then.
    for (auto day = days_.rbegin(); day != days_.rend(); ++day) {
        QWidget* widget = day->widget;
        if (widget == nullptr) {
            continue; // closed at night
        }
        if (qobject_cast<RedLightOnly*>(widget->graphicsEffect()) != nullptr) {
            widget->setGraphicsEffect(nullptr);
        }
        widget->setStyle(day->style);
        widget->setPalette(day->ownPalette ? day->palette : QPalette());
    }
    days_.clear();
    known_.clear();
}

} // namespace adc
