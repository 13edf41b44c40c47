// What the night look tests share: the window with its look, and the pixels
// the window system was given to show.
#pragma once

#include <QImage>
#include <QScreen>
#include <QtTest>
#include <memory>

#include "Umain.hpp"
#include "fake_link.hpp"
#include "frame.hpp"
#include "night_look.hpp"

namespace night_test {

struct Panel {
    // realMessages: the window's own message box, not a stand-in.
    explicit Panel(bool realMessages = false) {
        PanelServices services;
        services.link = link;
        services.listPorts = [] {
            return QList<adc::PortEntry>{{QStringLiteral("ttyUSB0"), QStringLiteral("FT232R")},
                                         {QStringLiteral("ttyS0"), QString()}};
        };
        if (!realMessages) {
            services.showMessage = [this](const QString& text) { messages << text; };
        }
        services.openUrl = [](const QUrl&) {};
        form = std::make_unique<TForm1>(std::move(services));
        night = std::make_unique<adc::NightLook>(*form);
    }
    ~Panel() { night.reset(); }
    void show() {
        form->move(0, 0);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    FakeLink* link = new FakeLink;
    QStringList messages;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<adc::NightLook> night;
};

// What the window system was given to show: the window's backing store,
// after every pending paint.
inline QImage onScreen(QWidget& window) {
    QCoreApplication::processEvents(); // what a change of style or palette posts
    window.repaint();
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

inline QImage partOf(const QImage& image, const QWidget* widget) {
    return image.copy(QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()));
}

// Where a pixel gives green or blue light, and how many do.
inline QString colouredPixels(const QImage& image) {
    int count = 0;
    QString first;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qGreen(p) != 0 || qBlue(p) != 0) {
                if (count++ == 0) {
                    first = QStringLiteral("(%1,%2) is %3").arg(x).arg(y).arg(QColor(p).name());
                }
            }
        }
    }
    return count == 0 ? QString() : QStringLiteral("%1 pixels, first %2").arg(count).arg(first);
}

#define VERIFY_RED_ONLY(image, what)                                                               \
    do {                                                                                           \
        const QImage shot_ = (image);                                                              \
        QVERIFY2(!shot_.isNull(), qPrintable(QStringLiteral("no picture of ") + (what)));          \
        const QString coloured_ = colouredPixels(shot_);                                           \
        QVERIFY2(coloured_.isEmpty(), qPrintable((what) + QStringLiteral(": ") + coloured_));      \
    } while (false)

inline QByteArray frameFor(adc::Status status) {
    const auto bytes = adc::encodeStatusFrame(status);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

} // namespace night_test
