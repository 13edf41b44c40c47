// How the night look paints: its palette, its style, and the last step every
// night window's pixels pass through, which leaves red light only.
#pragma once

#include <QGraphicsEffect>
#include <QPalette>
#include <QRgb>

namespace adc {

class PanelStyle;

// The reds of the night look, by their red alone (green and blue are 0).
// Texts are bright enough to read against the black ground (4.7:1 and more);
// the disabled value boxes still 3.5:1, disabled captions dimmer again.
namespace night {
constexpr int kGround = 0;       // the window, group boxes
constexpr int kOwnGround = 28;   // a group that has a ground of its own by day
constexpr int kField = 14;       // edits, lists, check marks' boxes
constexpr int kFace = 30;        // buttons, the sliders' handles
constexpr int kPressedFace = 90; // a button held down
constexpr int kLine = 96;        // frames and outlines
constexpr int kSelection = 120;  // selection, the slider's filled groove
constexpr int kFocus = 200;      // what Fusion draws from the selection, on the focused control
constexpr int kInk = 255;        // texts
constexpr int kDimInk = 200;     // the disabled value boxes' texts
constexpr int kFaintInk = 120;   // disabled captions, placeholder texts
} // namespace night

// The light a night pixel gives: the brightest of its channels, as red alone.
// Red stays red, a grey of the style's bevels and highlights becomes a red as
// bright, and no green or blue is left. Premultiplied ARGB in and out.
QRgb nightLight(QRgb pixel);

// Every colour role of every group in black and reds.
QPalette nightPalette();

// The window's metrics over Fusion, which draws from the palette on every
// platform (a native style paints the system's own greys).
PanelStyle* nightStyle();

// Passes a window's pixels through nightLight as they reach the screen.
class RedLightOnly : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter* painter) override;
};

} // namespace adc
