// The contrast of colours as the accessibility guidelines measure it, checked against the
// guidelines' own figures, and the placeholders that the program's widget style mends in the
// palette a desktop hands over: that of a dark KDE desktop, whose platform theme keeps the
// light default's half-transparent black there, in every colour group.
#include "base/colourcontrast.h"
#include "base/programstyle.h"

#include <QPalette>
#include <QTest>

using namespace ZAV;

namespace {

constexpr QPalette::ColorGroup groups[]
    = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

// A palette as Qt's KDE platform theme makes it of a dark colour scheme: the scheme's fields,
// windows and texts, and the placeholder that the scheme does not name.
QPalette darkDesktopPalette()
{
    QPalette palette;
    for (const QPalette::ColorGroup group : groups) {
        palette.setColor(group, QPalette::Window, QColor(42, 46, 50));
        palette.setColor(group, QPalette::Base, QColor(30, 33, 36));
        palette.setColor(group, QPalette::Text, QColor(232, 234, 236));
        palette.setColor(group, QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(48, 52, 57));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(96, 104, 114));
    return palette;
}

} // namespace

class TestColourContrast : public QObject
{
    Q_OBJECT

private slots:
    void testRatio_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("equal greys") << QColor(90, 90, 90) << QColor(90, 90, 90) << 1.0;
        // The guidelines' own examples: the lightest grey on white that a text may have, and
        // one a shade lighter that falls short.
        QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::newRow("#777777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
        // Half-transparent black is the grey it leaves on its ground.
        QTest::newRow("half black on white") << QColor(0, 0, 0, 128) << QColor(Qt::white) << 4.0;
        QTest::newRow("half black on a dark field")
            << QColor(0, 0, 0, 128) << QColor(30, 33, 36) << 1.17;
    }

    void testRatio()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(double, ratio);
        QVERIFY2(qAbs(ColourContrast::ratio(foreground, background) - ratio) < 0.01,
                 qPrintable(QString::number(ColourContrast::ratio(foreground, background))));
    }

    // A hint that stands out stays as it is; one that vanishes moves towards the text until
    // it stands out, no further.
    void testHint_data()
    {
        QTest::addColumn<QColor>("hint");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("base");
        QTest::addColumn<bool>("kept");
        QTest::newRow("dark grey on white")
            << QColor(Qt::darkGray) << QColor(Qt::black) << QColor(Qt::white) << true;
        QTest::newRow("light grey on white")
            << QColor(Qt::lightGray) << QColor(Qt::black) << QColor(Qt::white) << false;
        QTest::newRow("half black on a dark field")
            << QColor(0, 0, 0, 128) << QColor(232, 234, 236) << QColor(30, 33, 36) << false;
        QTest::newRow("light grey on a dark field")
            << QColor(Qt::lightGray) << QColor(Qt::white) << QColor(30, 33, 36) << true;
    }

    void testHint()
    {
        QFETCH(QColor, hint);
        QFETCH(QColor, text);
        QFETCH(QColor, base);
        QFETCH(bool, kept);
        const QColor seen = ColourContrast::hintOn(hint, text, base);
        QCOMPARE(seen == hint, kept);
        const double ratio = ColourContrast::ratio(seen, base);
        QVERIFY2(ratio >= ColourContrast::minimumForHint, qPrintable(QString::number(ratio)));
        // Still a hint: dimmer than the text.
        QVERIFY(ratio < ColourContrast::ratio(text, base));
    }

    // The palette the toolkit hands the style: a dark desktop's placeholders are mended in
    // every group, the rest stays; a light one is left as it is.
    void testStylePolishesTheDesktopPalette()
    {
        ProgramStyle style;
        QPalette dark = darkDesktopPalette();
        style.polish(dark);
        for (const QPalette::ColorGroup group : groups) {
            const double ratio = ColourContrast::ratio(dark.color(group, QPalette::PlaceholderText),
                                                       dark.color(group, QPalette::Base));
            QVERIFY2(ratio >= ColourContrast::minimumForHint, qPrintable(QString::number(ratio)));
            QCOMPARE(dark.color(group, QPalette::Text),
                     darkDesktopPalette().color(group, QPalette::Text));
            QCOMPARE(dark.color(group, QPalette::Base),
                     darkDesktopPalette().color(group, QPalette::Base));
        }

        QPalette light = style.standardPalette();
        const QPalette before = light;
        style.polish(light);
        for (const QPalette::ColorGroup group : groups) {
            QCOMPARE(light.color(group, QPalette::PlaceholderText),
                     before.color(group, QPalette::PlaceholderText));
        }
    }
};

QTEST_MAIN(TestColourContrast)
#include "testcolourcontrast.moc"
