// The tray window and a call notice placed next to a real tray: a virtual screen with a window
// manager and a panel on one edge (TAVREL_EXPECT_EDGE names it), the tray icon embedded in the
// panel. The placement must find the panel's edge from the screen's reserved strip, put the
// window at the tray icon against that edge, and keep both windows on the screen. A picture of
// the screen is kept under TAVREL_SCREENSHOT_DIR.

#include "screenshots.h"
#include "theme.h"
#include "trayplacement.h"

#include <QApplication>
#include <QMetaEnum>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <functional>

using namespace ZAV;

namespace {

bool onWindowSystem()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

TrayPlacement::TaskBarPosition expectedEdge()
{
    const QByteArray name = qgetenv("TAVREL_EXPECT_EDGE");
    const QMetaEnum edges = QMetaEnum::fromType<TrayPlacement::TaskBarPosition>();
    for (int i = 0; i < edges.keyCount(); ++i) {
        if (name.compare(edges.key(i), Qt::CaseInsensitive) == 0)
            return TrayPlacement::TaskBarPosition(edges.value(i));
    }
    qFatal("TAVREL_EXPECT_EDGE names no edge: %s", name.constData());
}

// A geometry once it has held still for a while (two seconds at the most).
QRect settled(const std::function<QRect()> &geometry)
{
    QRect last;
    for (int stable = 0, round = 0; stable < 3 && round < 40; ++round) {
        QTest::qWait(50);
        const QRect now = geometry();
        stable = now == last ? stable + 1 : 0;
        last = now;
    }
    return last;
}

// The window as the window manager put it on the screen.
QRect shownGeometry(QQuickWindow &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qWarning("The window was not exposed");
    return settled([&window] { return window.geometry(); });
}

// Where the panel shows the icon. Until the panel has embedded it, the icon reports a geometry
// of its own at the screen's origin; the embedded one differs and then holds still.
QRect embeddedGeometry(const QSystemTrayIcon &icon)
{
    if (!QTest::qWaitFor([&icon] { return icon.geometry().isValid(); }, 5000))
        return {};
    const QRect first = icon.geometry();
    // An icon embedded at once never changes: then the wait runs out, and that is fine.
    (void)QTest::qWaitFor([&] { return icon.geometry() != first; }, 2000);
    return settled([&icon] { return icon.geometry(); });
}

} // namespace

class TestTrayPlacementScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!onWindowSystem())
            QSKIP("Needs a window system with a tray (test/xvfb-session.sh)");
    }

    void testTrayWindowAndNotice()
    {
        const TrayPlacement::TaskBarPosition edge = expectedEdge();
        QSystemTrayIcon icon(Theme::instance()->applicationIcon());
        // On a loaded machine the panel takes its time to offer the tray.
        QVERIFY(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30000));
        icon.show();
        QScreen *screen = TrayPlacement::currentScreen();
        QVERIFY(screen);
        // The panel's strut reaches the screen's work area a moment after the panel is up.
        QVERIFY(QTest::qWaitFor(
            [screen] { return screen->availableGeometry() != screen->geometry(); }, 30000));
        QVERIFY(TrayPlacement::placesWindows());

        const QRect trayIcon = embeddedGeometry(icon);
        qInfo() << "tray icon" << trayIcon << "screen" << screen->geometry() << "work area"
                << screen->availableGeometry();
        const TrayPlacement::ScreenFacts facts = TrayPlacement::currentScreenFacts(trayIcon);
        QCOMPARE(facts.taskbarEdge, edge);
        QCOMPARE(facts.trayIconCenter, trayIcon.center());
        const QRect area = facts.availableGeometry;
        // The icon sits in the panel, outside the work area.
        QVERIFY(!area.contains(trayIcon.center()));

        QQuickWindow window;
        window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        window.setColor(QColor(0x4b, 0x67, 0xa8));
        window.resize(448, 571);
        TrayPlacement::positionWindowAtTray(&window, trayIcon);
        const QRect placed = shownGeometry(window);
        QVERIFY2(screen->geometry().contains(placed),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(placed.x())
                                .arg(placed.y())
                                .arg(placed.width())
                                .arg(placed.height())));
        QVERIFY(area.contains(placed));
        // Against the panel, 4 pixels off its edge (the placed rectangle counts one pixel more
        // than the window), and reaching along the edge to the icon unless the screen's end
        // stops it.
        switch (edge) {
        case TrayPlacement::Bottom:
            QCOMPARE(placed.y() + placed.height(), area.bottom() - 4);
            break;
        case TrayPlacement::Top:
            QCOMPARE(placed.y(), area.top() + 4);
            break;
        case TrayPlacement::Left:
            QCOMPARE(placed.x(), area.left() + 4);
            break;
        case TrayPlacement::Right:
            QCOMPARE(placed.x() + placed.width(), area.right() - 4);
            break;
        }
        if (edge == TrayPlacement::Bottom || edge == TrayPlacement::Top) {
            QVERIFY(qAbs(placed.center().x() - trayIcon.center().x()) <= 1
                    || placed.x() == screen->geometry().left() + 4
                    || placed.x() + placed.width() == screen->geometry().right() - 4);
        } else {
            QVERIFY(placed.top() == trayIcon.center().y()
                    || placed.y() + placed.height() == screen->geometry().bottom() - 4);
        }

        // A call notice in the work area's corner on the icon's side, 20 pixels in.
        QQuickWindow notice;
        notice.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        notice.setColor(QColor(0xe3, 0x2e, 0x2e));
        notice.resize(320, 120);
        TrayPlacement::positionNotificationWindow(&notice, trayIcon);
        const QRect noticed = shownGeometry(notice);
        QVERIFY(area.contains(noticed));
        const bool iconLeft = trayIcon.center().x() < screen->geometry().center().x();
        const bool iconHigh = trayIcon.center().y() < screen->geometry().center().y();
        const bool atTop
            = edge == TrayPlacement::Top || (edge != TrayPlacement::Bottom && iconHigh);
        const bool atLeft
            = edge == TrayPlacement::Left || (edge != TrayPlacement::Right && iconLeft);
        if (atTop)
            QCOMPARE(noticed.y(), area.top() + 20);
        else
            QCOMPARE(noticed.y() + noticed.height(), area.bottom() - 20);
        if (atLeft)
            QCOMPARE(noticed.x(), area.left() + 20);
        else
            QCOMPARE(noticed.x() + noticed.width(), area.right() - 20);

        QTest::qWait(200);
        const QImage shot = screen->grabWindow(0).toImage();
        QVERIFY(
            Screenshots::save(shot,
                              QStringLiteral("trayplacement-")
                                  + QString::fromLatin1(qgetenv("TAVREL_EXPECT_EDGE")).toLower()));
        // The windows are on the screen where they were placed.
        QCOMPARE(shot.pixelColor(placed.center()).rgb(), QColor(0x4b, 0x67, 0xa8).rgb());
        QCOMPARE(shot.pixelColor(noticed.center()).rgb(), QColor(0xe3, 0x2e, 0x2e).rgb());
    }
};

QTEST_MAIN(TestTrayPlacementScreen)
#include "testtrayplacementscreen.moc"
