// The panel at night: black and dark red only, so that a glance at the window
// does not spoil the eyes' adaptation to the dark. Chosen with --night, toggled
// with Ctrl+N. The window keeps its layout, captions, texts and sizes; only how
// it is painted changes, and by day nothing of it is touched.
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>

class QShortcut;
class QStyle;
class QWidget;

namespace adc {

class NightLook : public QObject {
    Q_OBJECT
public:
    static inline const QKeySequence kToggleKey{Qt::CTRL | Qt::Key_N};

    // The look of window, the windows it opens (message boxes, the port list)
    // and the tool tips, with the toggle key in window. Starts by day.
    explicit NightLook(QWidget& window);
    ~NightLook() override;

    bool isOn() const { return on_; }
    void setOn(bool on);
    void toggle() { setOn(!on_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a widget had by day, to give it back whole.
    struct Day {
        QPointer<QWidget> widget;
        QPalette palette;
        bool ownPalette = false;
        QStyle* style = nullptr; // null: the application's
    };

    bool isDark(const QWidget* widget) const;
    // Darkens top and every widget in it not yet dark.
    void darken(QWidget& top);
    void restore();

    QWidget& window_;
    QPointer<QShortcut> shortcut_;
    bool on_ = false;
    QList<Day> days_;                                // in the order darkened
    QHash<const QWidget*, QPointer<QWidget>> known_; // the widgets in days_
};

} // namespace adc
