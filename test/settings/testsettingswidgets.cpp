// The small widgets of the settings pages and the set-up dialogs, painted offscreen: the busy
// indicator's bars and their turning, the label that elides its text, and the message bar
// with its actions.
#include "base/elidedlabel.h"
#include "qprogressindicator.h"
#include "settings/messagebar.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>

using ZAV::ElidedLabel;
using ZAV::MessageBar;

namespace {

// The indicator as it paints itself, on a transparent picture.
QImage paintedIndicator(QProgressIndicator &indicator)
{
    QImage image(indicator.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    indicator.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// Counts the timer events a widget receives.
class TimerCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++count;
        return false;
    }
};

} // namespace

class TestSettingsWidgets : public QObject
{
    Q_OBJECT

private slots:
    // The leading bar of a stopped indicator (kept visible) stands straight up from the
    // centre: it starts at the outer radius, ends at the inner one and is as wide as the
    // size asks. The widget is twice as high as wide, so that the bar is not cut off.
    void testBarGeometry_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("outer");
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("radius");
        QTest::newRow("20: thick bars") << 20 << 10 << 4 << 2 << 1;
        QTest::newRow("32: still thick") << 32 << 16 << 6 << 4 << 2;
        QTest::newRow("33: thin bars") << 33 << 16 << 6 << 2 << 1;
        QTest::newRow("64: thin bars") << 64 << 32 << 12 << 5 << 2;
    }

    void testBarGeometry()
    {
        QFETCH(int, side);
        QFETCH(int, outer);
        QFETCH(int, inner);
        QFETCH(int, width);
        QFETCH(int, radius);
        QProgressIndicator indicator;
        indicator.resize(side, 2 * side);
        indicator.setDisplayedWhenStopped(true);
        const QImage image = paintedIndicator(indicator);
        const QPoint centre = indicator.rect().center();

        const int left = centre.x() + int(std::round(-width * 0.5));
        const int middle = left + width / 2;
        int top = -1;
        int end = -1;
        for (int y = 0; y < centre.y(); ++y) {
            const bool painted = alphaAt(image, middle, y) >= 128;
            if (painted && top < 0)
                top = y;
            if (!painted && top >= 0 && end < 0)
                end = y;
        }
        QCOMPARE(top, centre.y() - outer);
        QCOMPARE(end, centre.y() - inner);

        // Only the leading bar is opaque; the next one is a twelfth transparent.
        const int row = centre.y() - inner - radius - 2;
        int opaque = 0;
        for (int x = 0; x < side; ++x)
            opaque += alphaAt(image, x, row) >= 250 ? 1 : 0;
        QCOMPARE(opaque, width);
    }

    // Nothing shows while it stands still; once running, each tick turns the leading bar by
    // 30 degrees, and a new start brings it back to the top.
    void testAnimation()
    {
        QProgressIndicator indicator;
        indicator.resize(40, 40);
        QCOMPARE(indicator.sizeHint(), QSize(20, 20));
        QCOMPARE(indicator.heightForWidth(33), 33);
        QCOMPARE(indicator.property("delay").toInt(), 40);
        QCOMPARE(indicator.property("displayedWhenStopped").toBool(), false);
        QCOMPARE(indicator.property("color").value<QColor>(), QColor(Qt::black));

        QImage stopped = paintedIndicator(indicator);
        QCOMPARE(stopped.pixel(20, 5), QColor(Qt::transparent).rgba());

        indicator.setAnimationDelay(10);
        QVERIFY(!indicator.isAnimated());

        // A bar straight up, and the one a tick later.
        const QPoint up(19, 6);
        const QPoint turned(26, 8);
        indicator.startAnimation();
        QVERIFY(indicator.isAnimated());
        QImage first = paintedIndicator(indicator);
        QVERIFY(alphaAt(first, up.x(), up.y()) >= 250);
        QVERIFY(alphaAt(first, turned.x(), turned.y()) < 60);

        QTest::qWait(15);
        QVERIFY(QTest::qWaitFor([&] {
            const QImage later = paintedIndicator(indicator);
            return alphaAt(later, up.x(), up.y()) < 250;
        }));
        indicator.startAnimation();
        const QImage again = paintedIndicator(indicator);
        QVERIFY(alphaAt(again, up.x(), up.y()) >= 250);
    }

    // A second start does not start a second timer: one stop ends every tick.
    void testOneTimer()
    {
        QProgressIndicator indicator;
        TimerCounter counter;
        indicator.installEventFilter(&counter);
        indicator.startAnimation();
        indicator.startAnimation();
        QTest::qWait(100);
        QVERIFY(counter.count > 0);
        indicator.stopAnimation();
        QVERIFY(!indicator.isAnimated());
        counter.count = 0;
        QTest::qWait(150);
        QCOMPARE(counter.count, 0);

        // A new delay while running starts over with it; stopped, nothing runs.
        indicator.startAnimation();
        indicator.setAnimationDelay(20);
        QVERIFY(indicator.isAnimated());
        QCOMPARE(indicator.property("delay").toInt(), 20);
        indicator.stopAnimation();
        counter.count = 0;
        QTest::qWait(100);
        QCOMPARE(counter.count, 0);
    }

    void testElidedLabel_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("none") << int(Qt::ElideNone) << false;
        QTest::newRow("middle") << int(Qt::ElideMiddle) << true;
        QTest::newRow("right") << int(Qt::ElideRight) << true;
    }

    // The full text stays until the first resize; then it is shortened to the width, keeping
    // start and end for the middle mode. Without a mode it is never shortened.
    void testElidedLabel()
    {
        QFETCH(int, mode);
        QFETCH(bool, shortened);
        const QString text = QStringLiteral("/home/user/Documents/a rather long folder name/"
                                            "and a file at its end.txt");
        ElidedLabel label;
        label.setElideMode(Qt::TextElideMode(mode));
        label.setText(text);
        QCOMPARE(label.text(), text);
        QCOMPARE(label.fullText(), text);

        label.resize(120, 20);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QCOMPARE(label.fullText(), text);
        if (!shortened) {
            QCOMPARE(label.text(), text);
            return;
        }
        const QString shown = label.text();
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(label.fontMetrics().horizontalAdvance(shown) <= 120);
        QVERIFY(shown.startsWith(QStringLiteral("/home")));
        if (mode == Qt::ElideMiddle)
            QVERIFY(shown.endsWith(QStringLiteral(".txt")));

        // Wider again: more of the text comes back.
        label.resize(2000, 20);
        QTRY_COMPARE(label.text(), text);
    }

    // The message bar: a button per action in the order added, gone with the action; the close
    // button hides the bar unless it is hidden itself; the frame takes the kind's colour.
    void testMessageBar()
    {
        MessageBar bar;
        bar.resize(400, 60);
        bar.setText(QStringLiteral("Something to say"));
        bar.setMessageType(MessageBar::Positive);
        QCOMPARE(bar.text(), QStringLiteral("Something to say"));
        QCOMPARE(bar.messageType(), MessageBar::Positive);

        QAction first(QStringLiteral("First"));
        QAction second(QStringLiteral("Second"));
        bar.addAction(&first);
        bar.addAction(&second);
        QVERIFY(bar.buttonFor(&first));
        QCOMPARE(bar.buttonFor(&second)->text(), QStringLiteral("Second"));
        QCOMPARE(bar.actions().size(), 2);

        int triggered = 0;
        connect(&first, &QAction::triggered, this, [&triggered] { ++triggered; });
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTest::mouseClick(bar.buttonFor(&first), Qt::LeftButton);
        QCOMPARE(triggered, 1);

        bar.removeAction(&first);
        QVERIFY(!bar.buttonFor(&first));
        QCOMPARE(bar.actions().size(), 1);

        // The frame's colour, where no child draws.
        const QImage picture = bar.grab().toImage();
        const QColor frame = picture.pixelColor(picture.width() / 2, 0);
        const QColor positive = MessageBar::typeColour(MessageBar::Positive);
        QVERIFY2(qAbs(frame.green() - positive.green()) < 60 && frame.green() > frame.red(),
                 qPrintable(frame.name()));

        auto *close = bar.findChild<QToolButton *>(QStringLiteral("messageBarClose"));
        QVERIFY(close && bar.isCloseButtonVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!bar.isVisible());
        bar.setCloseButtonVisible(false);
        QVERIFY(!bar.isCloseButtonVisible());
    }
};

QTEST_MAIN(TestSettingsWidgets)
#include "testsettingswidgets.moc"
