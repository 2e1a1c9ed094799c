// The tray window and a call notice of the program placed next to a real tray: a virtual
// screen with a window manager and a panel on one edge (TAVREL_EXPECT_EDGE names it), the
// program's tray icon embedded in the panel. The placement must find the panel's edge from the
// screen's reserved strip, put the window at the tray icon against that edge, and keep both
// windows on the screen. A picture of the screen is kept under TAVREL_SCREENSHOT_DIR.

#include "config/theme.h"
#include "desktop/qmltyperegistration.h"
#include "desktop/systray.h"
#include "desktop/traywiring.h"
#include "screenshots.h"
#include "tray/activity.h"
#include "tray/trayplacement.h"

#include <QApplication>
#include <QMetaEnum>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <functional>
#include <memory>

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

// The window of the call notice, once the program has made it.
QQuickWindow *callNotice()
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (window->objectName() == QLatin1String("callNotificationDialog"))
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

} // namespace

class TestTrayPlacementScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> _engine;

private slots:
    void initTestCase()
    {
        if (!onWindowSystem())
            QSKIP("Needs a window system with a tray (test/xvfb-session.sh)");
        QGuiApplication::setPalette(Screenshots::lightPalette());
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
        registerQmlTypes();
        connectTrayPieces();
        _engine = std::make_unique<QQmlApplicationEngine>();
        Systray::instance()->setTrayEngine(_engine.get());
    }

    void cleanupTestCase()
    {
        Systray::instance()->hideWindow();
        Systray::instance()->hide();
        if (QQuickWindow *notice = callNotice())
            notice->close();
        _engine.reset();
        QTest::qWait(1);
    }

    void testTrayWindowAndNotice()
    {
        const TrayPlacement::TaskBarPosition edge = expectedEdge();
        // The program's own tray icon, window and call notice.
        Systray &icon = *Systray::instance();
        icon.setIcon(Theme::instance()->folderOfflineIcon(true));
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

        // A call notice in the work area's corner on the icon's side, 20 pixels in. It comes
        // first: it takes the focus, and the tray window goes as soon as it loses that.
        Activity call;
        call.type = Activity::NotificationType;
        call.id = 7;
        call.objectType = QStringLiteral("call");
        call.subject = QStringLiteral("Anna Lindqvist is calling you");
        call.link = QUrl(QStringLiteral("https://cloud.example.test/call/abc"));
        call.talkNotificationData.conversationToken = QStringLiteral("abc");
        icon.createCallDialog(call, AccountStatePtr());
        QQuickWindow *notice = nullptr;
        QTRY_VERIFY((notice = callNotice()));
        QVERIFY(QTest::qWaitForWindowExposed(notice, 20000));
        const QRect noticed = settled([notice] { return notice->geometry(); });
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

        icon.create();
        QQuickWindow *window = icon.trayWindow();
        QVERIFY(window);
        icon.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        const QRect placed = settled([window] { return window->geometry(); });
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

        // The pictures the windows load, and the window manager's stacking, take a moment.
        QTest::qWait(700);
        const QImage shot = screen->grabWindow(0).toImage();
        QVERIFY(
            Screenshots::save(shot,
                              QStringLiteral("trayplacement-")
                                  + QString::fromLatin1(qgetenv("TAVREL_EXPECT_EDGE")).toLower()));
        // The windows are drawn on the screen where they were placed: the tray window's header
        // in the brand colour, its empty list in the palette's base colour, and the notice's
        // ground in the base colour with its text on it.
        // (The notice may lie over a part of the tray window: the points are taken beside it.)
        const auto beside = [&noticed](const QList<QPoint> &points) {
            for (const QPoint &point : points) {
                if (!noticed.contains(point))
                    return point;
            }
            return points.constFirst();
        };
        auto *header = window->findChild<QQuickItem *>(QStringLiteral("trayWindowHeader"));
        QVERIFY(header);
        QList<QPoint> inHeader;
        for (const qreal along : {0.6, 0.45, 0.3})
            inHeader.append(window->mapToGlobal(
                header->mapToScene(QPointF(header->width() * along, 4)).toPoint()));
        const QColor headerColour = shot.pixelColor(beside(inHeader));
        QVERIFY2(Screenshots::colourDistance(headerColour,
                                             Theme::instance()->wizardHeaderBackgroundColor())
                     <= 12,
                 qPrintable(headerColour.name()));
        const QColor base = QGuiApplication::palette().color(QPalette::Base);
        const QColor listColour = shot.pixelColor(
            beside({window->mapToGlobal(QPoint(window->width() / 2, window->height() - 8)),
                    window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2)),
                    window->mapToGlobal(QPoint(20, window->height() - 8))}));
        QVERIFY2(Screenshots::colourDistance(listColour, base) <= 12,
                 qPrintable(listColour.name()));
        const QColor noticeGround = shot.pixelColor(noticed.topLeft() + QPoint(6, 6));
        QVERIFY2(Screenshots::colourDistance(noticeGround, base) <= 12,
                 qPrintable(noticeGround.name()));
        QVERIFY(Screenshots::pixelsStandingOut(shot, noticed, base) > 200);
    }
};

QTEST_MAIN(TestTrayPlacementScreen)
#include "testtrayplacementscreen.moc"
