#include "night_light.hpp"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <utility>

#include "panel_style.hpp"

namespace adc {

QRgb nightLight(QRgb pixel) {
    const int red = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    return qRgba(red, 0, 0, qAlpha(pixel));
}

QPalette nightPalette() {
    using namespace night;
    const auto red = [](int r) { return QColor(r, 0, 0); };
    const std::pair<QPalette::ColorRole, int> roles[] = {
        {QPalette::Window, kGround},
        {QPalette::WindowText, kInk},
        {QPalette::Base, kField},
        {QPalette::AlternateBase, kField},
        {QPalette::ToolTipBase, kOwnGround},
        {QPalette::ToolTipText, kInk},
        {QPalette::PlaceholderText, kFaintInk},
        {QPalette::Text, kInk},
        {QPalette::Button, kFace},
        {QPalette::ButtonText, kInk},
        {QPalette::BrightText, kInk},
        {QPalette::Light, kLine + 40},
        {QPalette::Midlight, kLine + 20},
        {QPalette::Mid, kLine - 20},
        {QPalette::Dark, kLine},
        {QPalette::Shadow, kGround},
        {QPalette::Highlight, kSelection},
        {QPalette::HighlightedText, kInk},
        {QPalette::Link, kInk},
        {QPalette::LinkVisited, kDimInk},
    };
    QPalette p;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        // Roles of later Qt versions (the accent) are a selection's red, not
        // the desktop's colour.
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            if (role != QPalette::NoRole) {
                p.setColor(group, static_cast<QPalette::ColorRole>(role), red(kSelection));
            }
        }
        for (const auto& [role, value] : roles) {
            p.setColor(group, role, red(value));
        }
    }
    // Disabled: the same grounds, the texts dimmer; the value boxes, always
    // disabled, stay readable.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        p.setColor(QPalette::Disabled, r, p.color(QPalette::Active, r));
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, red(kFaintInk));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, red(kFaintInk));
    p.setColor(QPalette::Disabled, QPalette::Text, red(kDimInk));
    p.setColor(QPalette::Disabled, QPalette::Button, red(kField));
    p.setColor(QPalette::Disabled, QPalette::Base, red(kGround));
    p.setColor(QPalette::Disabled, QPalette::Highlight, red(kLine - 20));
    return p;
}

namespace {

// Fusion draws its outlines a shade darker than the window's ground, which
// at night is black: for the controls that have one, the ground it is told
// is the one whose shade is the night's line. A focused control's outline is
// a shade of the selection, and a pressed button's face a shade of its own:
// at night both would hardly differ from the rest.
const QColor kOutlineGround(night::kLine * 140 / 100, 0, 0);
const QColor kFocusSelection(night::kFocus, 0, 0);
const QColor kPressedFace(night::kPressedFace, 0, 0);

class NightStyle : public PanelStyle {
public:
    using PanelStyle::PanelStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto draw = [&](const QStyleOption* o) {
            PanelStyle::drawPrimitive(element, o, painter, widget);
        };
        switch (element) {
        case PE_IndicatorRadioButton:
        case PE_IndicatorCheckBox:
        case PE_PanelButtonCommand:
        case PE_FrameLineEdit:
        case PE_PanelLineEdit:
        case PE_FrameFocusRect: {
            const bool pressable = element == PE_PanelButtonCommand;
            if (!(drawAdjusted<QStyleOptionButton>(option, pressable, draw) ||
                  drawAdjusted<QStyleOptionFrame>(option, pressable, draw) ||
                  drawAdjusted<QStyleOptionFocusRect>(option, pressable, draw))) {
                drawAdjusted<QStyleOption>(option, pressable, draw);
            }
            return;
        }
        default:
            draw(option);
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto draw = [&](const QStyleOptionComplex* o) {
            PanelStyle::drawComplexControl(control, o, painter, widget);
        };
        const bool adjusted = (control == CC_Slider || control == CC_ScrollBar)
                                  ? drawAdjusted<QStyleOptionSlider>(option, false, draw)
                              : control == CC_ComboBox
                                  ? drawAdjusted<QStyleOptionComboBox>(option, false, draw)
                                  : false;
        if (!adjusted) {
            draw(option);
        }
    }

private:
    template <typename Option, typename Draw>
    bool drawAdjusted(const QStyleOption* option, bool pressable, Draw draw) const {
        const auto* typed = qstyleoption_cast<const Option*>(option);
        if (typed == nullptr) {
            return false;
        }
        Option copy(*typed);
        copy.palette = adjusted(option->palette, option->state, pressable);
        draw(&copy);
        return true;
    }

    // One palette per palette and state: Fusion keeps what it draws in the
    // pixmap cache under the palette's key, which a fresh copy would change on
    // every paint.
    QPalette adjusted(const QPalette& palette, State state, bool pressable) const {
        const bool focused = (state & State_HasFocus) != 0;
        const bool pressed = pressable && (state & (State_Sunken | State_On)) != 0;
        const std::pair<qint64, int> key{palette.cacheKey(), (focused ? 1 : 0) | (pressed ? 2 : 0)};
        if (const auto found = adjusted_.constFind(key); found != adjusted_.cend()) {
            return found.value();
        }
        QPalette p = palette;
        p.setColor(QPalette::Window, kOutlineGround);
        if (focused) {
            p.setColor(QPalette::Highlight, kFocusSelection);
        }
        if (pressed) {
            p.setColor(QPalette::Button, kPressedFace);
        }
        if (adjusted_.size() >= kMostAdjusted) {
            adjusted_.clear();
        }
        adjusted_.insert(key, p);
        return p;
    }

    static constexpr qsizetype kMostAdjusted = 256;
    mutable QHash<std::pair<qint64, int>, QPalette> adjusted_;
};

} // namespace

PanelStyle* nightStyle() {
    // Parented to the application, so it outlives every window that uses it.
    static PanelStyle* style = [] {
        auto* s = new NightStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        s->setParent(qApp);
        return s;
    }();
    return style;
}

void RedLightOnly::draw(QPainter* painter) {
    QPoint offset;
    // In the device's pixels, so nothing is scaled between here and the screen.
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, NoPad);
    if (source.isNull()) {
        return;
    }
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::transform(line, line + image.width(), line, nightLight);
    }
    const QTransform transform = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, image);
    painter->setWorldTransform(transform);
}

} // namespace adc
