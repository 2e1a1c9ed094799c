// Where the tray window and call notices go: the placement computed from a table of screens,
// panels and tray icon positions, the panel's edge from the registry store or the screen's
// reserved strip, and the placement functions that leave windows alone without a tray.

#include "config/configfile.h"
#include "platform/registry.h"
#include "tray/trayplacement.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using Edge = TrayPlacement::TaskBarPosition;
using Notice = TrayPlacement::NotificationPosition;

namespace {

const QString stuckRects3
    = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StuckRects3");
const QString stuckRects2
    = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StuckRects2");

// A rectangle by its inclusive corners, as the examples give them.
QRect corners(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

TrayPlacement::ScreenFacts facts(const QRect &screen, const QRect &available, QPoint trayCentre,
                                 Edge edge)
{
    TrayPlacement::ScreenFacts result;
    result.geometry = screen;
    result.availableGeometry = available;
    result.trayIconCenter = trayCentre;
    result.taskbarEdge = edge;
    return result;
}

void writeEdge(const QString &key, char edgeByte)
{
    QByteArray settings(48, '\0');
    settings[12] = edgeByte;
    Platform::Registry registry(Platform::RegistryScope::CurrentUser);
    QCOMPARE(registry.writeValue(key, QStringLiteral("Settings"),
                                 Platform::RegistryValue::fromBinary(settings)),
             0);
}

} // namespace

Q_DECLARE_METATYPE(TrayPlacement::ScreenFacts)

class TestTrayPlacement : public QObject
{
    Q_OBJECT

    QTemporaryDir _platformRoot;

private slots:
    void initTestCase()
    {
        // The registry store of this test lives in a folder of its own.
        qputenv("TESSEL_PLATFORM_ROOT", _platformRoot.path().toUtf8());
    }

    void cleanup()
    {
        Platform::Registry registry(Platform::RegistryScope::CurrentUser);
        registry.deleteTree(stuckRects3);
        registry.deleteTree(stuckRects2);
    }

    void testWindowPosition_data()
    {
        QTest::addColumn<TrayPlacement::ScreenFacts>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<QPoint>("topLeft");

        const QRect fullHd = corners(0, 0, 1919, 1079);
        // The anchor sits 4 pixels inside the panel's edge at the icon; the rectangle that
        // reaches x = 2000 moves left by 2000 - 1919 + 4.
        QTest::newRow("bottom, right corner")
            << facts(fullHd, corners(0, 0, 1919, 1039), {1800, 1060}, Edge::Bottom)
            << QSize(400, 510) << QPoint(1800, 1035) << QPoint(1515, 525);
        QTest::newRow("bottom, middle")
            << facts(fullHd, corners(0, 0, 1919, 1039), {960, 1060}, Edge::Bottom)
            << QSize(400, 510) << QPoint(960, 1035) << QPoint(760, 525);
        // Left panel: the anchor is the top-left; reaching y = 1510 it moves up by 435.
        QTest::newRow("left, low icon")
            << facts(fullHd, corners(48, 0, 1919, 1079), {24, 1000}, Edge::Left) << QSize(400, 510)
            << QPoint(52, 1000) << QPoint(52, 565);
        QTest::newRow("top, left corner")
            << facts(fullHd, corners(0, 32, 1919, 1079), {20, 16}, Edge::Top) << QSize(400, 510)
            << QPoint(20, 36) << QPoint(4, 36);
        QTest::newRow("right, high icon")
            << facts(fullHd, corners(0, 0, 1871, 1079), {1895, 30}, Edge::Right) << QSize(400, 510)
            << QPoint(1867, 30) << QPoint(1467, 30);
        // A window larger than the screen: its top edge at the margin.
        QTest::newRow("taller than the screen")
            << facts(corners(0, 0, 799, 599), corners(0, 0, 799, 559), {700, 580}, Edge::Bottom)
            << QSize(448, 700) << QPoint(700, 555) << QPoint(347, 4);
        // The second of two screens side by side.
        QTest::newRow("second screen") << facts(
            corners(1920, 0, 3199, 1023), corners(1920, 0, 3199, 993), {3150, 1008}, Edge::Bottom)
                                       << QSize(400, 510) << QPoint(3150, 989) << QPoint(2795, 479);
    }

    void testWindowPosition()
    {
        QFETCH(TrayPlacement::ScreenFacts, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, anchor);
        QFETCH(QPoint, topLeft);

        QCOMPARE(TrayPlacement::computeWindowReferencePoint(screen), anchor);
        QCOMPARE(TrayPlacement::computeWindowPosition(screen, window.width(), window.height()),
                 topLeft);
    }

    void testFitRectOnScreen_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("fitted");

        QTest::newRow("inside") << corners(100, 100, 300, 300) << corners(100, 100, 300, 300);
        QTest::newRow("beyond the left")
            << corners(-50, 100, 150, 300) << corners(10, 100, 210, 300);
        QTest::newRow("beyond the top and right")
            << corners(700, -20, 900, 100) << corners(589, 10, 789, 130);
        QTest::newRow("beyond the bottom")
            << corners(100, 500, 200, 650) << corners(100, 439, 200, 589);
        QTest::newRow("wider than the screen: the left edge wins")
            << corners(-100, 100, 1000, 200) << corners(10, 100, 1110, 200);
    }

    void testFitRectOnScreen()
    {
        QFETCH(QRect, rect);
        QFETCH(QRect, fitted);
        QCOMPARE(TrayPlacement::fitRectOnScreen(corners(0, 0, 799, 599), 10, rect.topLeft(),
                                                rect.bottomRight()),
                 fitted);
    }

    // Call notices sit in the corner of the available area on the icon's side, the spacing
    // away from both edges.
    void testNotificationPosition_data()
    {
        QTest::addColumn<TrayPlacement::ScreenFacts>("screen");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<TrayPlacement::NotificationPosition>("position");
        QTest::addColumn<QPoint>("reference");
        QTest::addColumn<QPoint>("topLeft");

        const QRect fullHd = corners(0, 0, 1919, 1079);
        const QRect aboveBottomPanel = corners(0, 0, 1919, 1039);
        const auto bottom = facts(fullHd, aboveBottomPanel, {1800, 1060}, Edge::Bottom);
        // Bottom-right corner of the notice at the reference point.
        QTest::newRow("bottom, right half")
            << bottom << 20 << Notice::Default << QPoint(1899, 1019) << QPoint(1599, 919);
        QTest::newRow("bottom, left half")
            << facts(fullHd, aboveBottomPanel, {100, 1060}, Edge::Bottom) << 20 << Notice::Default
            << QPoint(20, 1019) << QPoint(20, 919);
        QTest::newRow("right, lower half")
            << facts(fullHd, corners(0, 0, 1871, 1079), {1895, 900}, Edge::Right) << 20
            << Notice::Default << QPoint(1851, 1059) << QPoint(1551, 959);
        QTest::newRow("right, upper half")
            << facts(fullHd, corners(0, 0, 1871, 1079), {1895, 100}, Edge::Right) << 20
            << Notice::Default << QPoint(1851, 20) << QPoint(1551, 20);
        QTest::newRow("left, upper half")
            << facts(fullHd, corners(48, 0, 1919, 1079), {24, 100}, Edge::Left) << 20
            << Notice::Default << QPoint(68, 20) << QPoint(68, 20);
        QTest::newRow("top, right half")
            << facts(fullHd, corners(0, 32, 1919, 1079), {1800, 16}, Edge::Top) << 20
            << Notice::Default << QPoint(1899, 52) << QPoint(1599, 52);
        // A position other than Default stands for its corner, whatever the panel.
        QTest::newRow("top right, no spacing")
            << bottom << 0 << Notice::TopRight << QPoint(1919, 0) << QPoint(1619, 0);
        QTest::newRow("top left") << bottom << 10 << Notice::TopLeft << QPoint(10, 10)
                                  << QPoint(10, 10);
        QTest::newRow("bottom left")
            << bottom << 10 << Notice::BottomLeft << QPoint(10, 1029) << QPoint(10, 929);
        QTest::newRow("bottom right")
            << bottom << 10 << Notice::BottomRight << QPoint(1909, 1029) << QPoint(1609, 929);
    }

    void testNotificationPosition()
    {
        QFETCH(TrayPlacement::ScreenFacts, screen);
        QFETCH(int, spacing);
        QFETCH(TrayPlacement::NotificationPosition, position);
        QFETCH(QPoint, reference);
        QFETCH(QPoint, topLeft);

        QCOMPARE(TrayPlacement::computeNotificationReferencePoint(screen, spacing, position),
                 reference);
        QCOMPARE(TrayPlacement::computeNotificationPosition(screen, 300, 100, spacing, position),
                 topLeft);
    }

    // The edge from the taskbar settings in the registry store (the newer key first), else the
    // strip the panel takes off the screen, else the screen edge nearest to the icon.
    void testTaskbarEdge_data()
    {
        QTest::addColumn<int>("stuckRects3"); // the edge byte, -1: no key
        QTest::addColumn<int>("stuckRects2");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("trayIcon");
        QTest::addColumn<TrayPlacement::TaskBarPosition>("edge");

        const QRect whole = corners(0, 0, 1279, 799);
        const QRect none;
        QTest::newRow("registry: left") << 0 << -1 << whole << none << Edge::Left;
        QTest::newRow("registry: top") << 1 << -1 << whole << none << Edge::Top;
        QTest::newRow("registry: right") << 2 << -1 << whole << none << Edge::Right;
        QTest::newRow("registry: bottom") << 3 << -1 << whole << none << Edge::Bottom;
        QTest::newRow("registry: any other number")
            << 9 << -1 << corners(40, 0, 1279, 799) << none << Edge::Bottom;
        QTest::newRow("older key") << -1 << 1 << whole << none << Edge::Top;
        QTest::newRow("newer key wins") << 2 << 1 << whole << none << Edge::Right;
        QTest::newRow("panel at the bottom")
            << -1 << -1 << corners(0, 0, 1279, 769) << none << Edge::Bottom;
        QTest::newRow("panel at the top")
            << -1 << -1 << corners(0, 30, 1279, 799) << none << Edge::Top;
        QTest::newRow("panel on the left")
            << -1 << -1 << corners(48, 0, 1279, 799) << none << Edge::Left;
        QTest::newRow("panel on the right")
            << -1 << -1 << corners(0, 0, 1231, 799) << none << Edge::Right;
        QTest::newRow("the larger of two panels")
            << -1 << -1 << corners(0, 24, 1231, 799) << none << Edge::Right;
        QTest::newRow("no panel, icon at the top right")
            << -1 << -1 << whole << QRect(1250, 2, 24, 24) << Edge::Top;
        QTest::newRow("no panel, icon on the left")
            << -1 << -1 << whole << QRect(2, 400, 24, 24) << Edge::Left;
        QTest::newRow("nothing known") << -1 << -1 << whole << none << Edge::Bottom;
    }

    void testTaskbarEdge()
    {
        QFETCH(int, stuckRects3);
        QFETCH(int, stuckRects2);
        QFETCH(QRect, available);
        QFETCH(QRect, trayIcon);
        QFETCH(TrayPlacement::TaskBarPosition, edge);

        if (stuckRects3 >= 0)
            writeEdge(::stuckRects3, char(stuckRects3));
        if (stuckRects2 >= 0)
            writeEdge(::stuckRects2, char(stuckRects2));
        QCOMPARE(TrayPlacement::taskbarEdge(corners(0, 0, 1279, 799), available, trayIcon), edge);
    }

    // Without a system tray (as here) or with the tray window as an ordinary window, windows
    // stay where they are.
    void testWindowsStayWithoutTray()
    {
        QVERIFY(!TrayPlacement::placesWindows());
        QQuickWindow window;
        window.setGeometry(10, 20, 300, 200);
        TrayPlacement::positionWindowAtTray(&window, QRect(1000, 780, 24, 24));
        TrayPlacement::positionNotificationWindow(&window, QRect(1000, 780, 24, 24));
        TrayPlacement::positionWindowAtScreenCenter(&window);
        QCOMPARE(window.position(), QPoint(10, 20));
        TrayPlacement::positionWindowAtTray(nullptr, QRect());
    }

    // The facts of the screen the placement reads.
    void testCurrentScreenFacts()
    {
        const QScreen *screen = TrayPlacement::currentScreen();
        QVERIFY(screen);
        const auto withIcon = TrayPlacement::currentScreenFacts(QRect(100, 50, 20, 10));
        QCOMPARE(withIcon.geometry, screen->geometry());
        QCOMPARE(withIcon.availableGeometry, screen->availableGeometry());
        QCOMPARE(withIcon.trayIconCenter, QRect(100, 50, 20, 10).center());
        const auto withoutIcon = TrayPlacement::currentScreenFacts(QRect());
        QCOMPARE(withoutIcon.trayIconCenter, QCursor::pos());
    }
};

QTEST_MAIN(TestTrayPlacement)
#include "testtrayplacement.moc"
