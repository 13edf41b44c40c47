// adc-panel-glyph-probe: opens the panel's window as adc-panel does and lays
// out every caption on it with the widget's own font, through Qt's font
// fallback, on this system's fonts. Prints each caption with the fonts that
// drew it and exits 1 if any character would be drawn as a missing-glyph box.
// Used by the fresh-system package check; not installed.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QRawFont>
#include <QSet>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>

#include "Umain.hpp"
#include "app_identity.hpp"

namespace {

// The text a widget paints, with a button's mnemonic marker taken out.
QStringList captionsOf(const QWidget* widget) {
    QStringList texts;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        QString text = button->text();
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
        texts << text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        texts << (Qt::mightBeRichText(label->text()) ? QString() : label->text());
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        texts << group->title();
    } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
    }
    texts.removeAll(QString());
    return texts;
}

struct Drawn {
    QStringList fonts;
    QString missing; // the characters that got no glyph
};

Drawn layOut(const QString& caption, const QFont& font) {
    QString text = caption;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    Drawn drawn;
    bool boxes = false;
    QList<QRawFont> used;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        used << run.rawFont();
        const QString family = run.rawFont().familyName();
        if (!drawn.fonts.contains(family)) {
            drawn.fonts << family;
        }
        // Glyph 0 is a font's missing-glyph box.
        boxes = boxes || run.glyphIndexes().contains(0);
    }
    if (boxes) {
        // Which characters: those that none of the fonts used holds.
        for (const char32_t c : text.toUcs4()) {
            const bool held = std::any_of(used.cbegin(), used.cend(), [c](const QRawFont& f) {
                return f.supportsCharacter(static_cast<uint>(c));
            });
            if (!held && !QChar::isSpace(c)) {
                drawn.missing += QString::fromUcs4(&c, 1);
            }
        }
        if (drawn.missing.isEmpty()) {
            drawn.missing = QStringLiteral("?");
        }
    }
    return drawn;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    adc::applyPanelIdentity();
    TForm1 form;
    form.show();
    QApplication::processEvents();

    int captions = 0;
    int faults = 0;
    QSet<QString> seen;
    const auto widgets = form.findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&form)) {
            continue;
        }
        for (const QString& caption : captionsOf(widget)) {
            if (seen.contains(caption)) {
                continue;
            }
            seen.insert(caption);
            ++captions;
            const Drawn drawn = layOut(caption, widget->font());
            const bool ok = drawn.missing.isEmpty();
            faults += ok ? 0 : 1;
            std::printf(
                "%s \"%s\" in %s%s\n", ok ? "ok     " : "MISSING",
                qUtf8Printable(QString(caption).replace(QLatin1Char('\n'), QStringLiteral("\\n"))),
                qUtf8Printable(drawn.fonts.join(QStringLiteral(" + "))),
                ok ? ""
                   : qUtf8Printable(QStringLiteral(" (no glyph for \"%1\")").arg(drawn.missing)));
        }
    }
    std::printf("%d captions, %d with missing glyphs; the window's font resolves to %s\n", captions,
                faults, qUtf8Printable(QFontInfo(form.font()).family()));
    return captions > 0 && faults == 0 ? 0 : 1;
}
