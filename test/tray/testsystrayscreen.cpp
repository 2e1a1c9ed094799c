// The tray's windows as a person sees them, on a virtual screen with a window manager and a
// panel with a tray (test/xvfb-session.sh): the loading dialog of edit locally in a light and
// a dark palette, and the tray window placed next to the real tray icon or in the middle of the
// screen, kept out of the panel's task list. The pictures are kept under TAVREL_SCREENSHOT_DIR;
// the checks look at a few pixels, at positions and at the window's states.

#include "config/theme.h"
#include "desktop/qmltyperegistration.h"
#include "desktop/systray.h"
#include "desktop/traywiring.h"
#include "screenshots.h"
#include "tray/trayplacement.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

using namespace ZAV;
using Screenshots::colourDistance;
using Screenshots::lightPalette;
using Screenshots::pixelsNear;

namespace {

// The names of the window's states as the window manager keeps them (_NET_WM_STATE).
QByteArrayList windowStates(QWindow *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const QByteArray name("_NET_WM_STATE");
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()),
        nullptr);
    if (!atom)
        return {};
    QByteArrayList names;
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(connection,
                                 xcb_get_property(connection, 0, xcb_window_t(window->winId()),
                                                  atom->atom, XCB_ATOM_ATOM, 0, 1024),
                                 nullptr);
    free(atom);
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i) {
            xcb_get_atom_name_reply_t *atomName = xcb_get_atom_name_reply(
                connection, xcb_get_atom_name(connection, atoms[i]), nullptr);
            if (atomName) {
                names.append(QByteArray(xcb_get_atom_name_name(atomName),
                                        xcb_get_atom_name_name_length(atomName)));
                free(atomName);
            }
        }
    }
    free(reply);
    return names;
}

} // namespace

class TestSystrayScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> _engine;

    Systray *tray() const { return Systray::instance(); }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs a window system (test/xvfb-session.sh)");
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
        registerQmlTypes();
        // The tray's pieces joined as the program joins them (the avatars of the header).
        connectTrayPieces();
    }

    void init()
    {
        _engine = std::make_unique<QQmlApplicationEngine>();
        tray()->setTrayEngine(_engine.get());
    }

    void cleanup()
    {
        tray()->hideWindow();
        tray()->destroyEditFileLocallyLoadingDialog();
        _engine.reset();
        QTest::qWait(1);
    }

    void testLoadingDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void testLoadingDialog()
    {
        QFETCH(bool, dark);
        const QPalette palette = dark ? Screenshots::darkPalette() : lightPalette();
        QGuiApplication::setPalette(palette);
        QCOMPARE(Theme::instance()->darkMode(), dark);

        tray()->createEditFileLocallyLoadingDialog(
            QStringLiteral("Quarterly report with a rather long name, final version 3.odt"));
        auto *dialog = qobject_cast<QQuickWindow *>(tray()->editFileLocallyLoadingDialog());
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog, 20000));
        // The busy indicator's picture loads and turns.
        QTest::qWait(400);
        const QImage shot = dialog->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(Screenshots::save(
            shot, QStringLiteral("editlocally-loading-") + QTest::currentDataTag()));

        // In the middle of the screen, above everything, 320 wide.
        const QRect screen = dialog->screen()->geometry();
        QCOMPARE(dialog->width(), 320);
        QVERIFY(qAbs(dialog->x() + dialog->width() / 2 - screen.width() / 2) <= 1);
        QVERIFY(qAbs(dialog->y() + dialog->height() / 2 - screen.height() / 2) <= 1);

        // The base colour inside, the texts and the busy indicator in the text colour.
        auto *background = dialog->findChild<QQuickItem *>(
            QStringLiteral("editFileLocallyLoadingDialogBackground"));
        auto *name = dialog->findChild<QQuickItem *>(QStringLiteral("editFileLocallyFileName"));
        auto *opening
            = dialog->findChild<QQuickItem *>(QStringLiteral("editFileLocallyOpeningLabel"));
        auto *busy
            = dialog->findChild<QQuickItem *>(QStringLiteral("editFileLocallyBusyIndicator"));
        QVERIFY(background && name && opening && busy);
        const QColor base = palette.color(QPalette::Base);
        QVERIFY(colourDistance(shot.pixelColor(shot.width() / 2, shot.height() - 3), base) <= 6);
        const QColor text = palette.color(QPalette::WindowText);
        QVERIFY(pixelsNear(shot, name, text, 60) > 30);
        QVERIFY(pixelsNear(shot, opening, text, 60) > 30);
        QVERIFY(pixelsNear(shot, busy, text, 30) > 40);
        // The long name is cut in the middle, within the window.
        QVERIFY(name->property("truncated").toBool());
        QVERIFY(name->x() >= 0 && name->x() + name->width() <= dialog->width());
        // The texts lie below the indicator and inside the window.
        QVERIFY(name->y() >= busy->y() + busy->height());
        QVERIFY(opening->y() >= name->y() + name->height());
        QVERIFY(opening->y() + opening->height() <= dialog->height());
    }

    // The program's own tray window (without accounts): next to the real tray icon by
    // default, in the middle when asked; never a task of the panel.
    void testTrayWindowPlacement()
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("No tray on this screen");
        QGuiApplication::setPalette(lightPalette());
        tray()->setIcon(Theme::instance()->folderOfflineIcon(true));
        tray()->show();
        QTRY_VERIFY_WITH_TIMEOUT(tray()->geometry().isValid(), 10000);
        // The panel places a new icon a moment after it takes it in.
        QRect settled;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QRect now = tray()->geometry();
                const bool same = now == settled;
                settled = now;
                QTest::qWait(300);
                return same;
            }(),
            10000);
        QCOMPARE(tray()->property("useNormalWindow").toBool(), false);

        tray()->create();
        QQuickWindow *window = tray()->trayWindow();
        QVERIFY(window);
        tray()->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        const auto facts = TrayPlacement::currentScreenFacts(tray()->geometry());
        const QPoint expected
            = TrayPlacement::computeWindowPosition(facts, window->width(), window->height());
        QTRY_COMPARE(window->position(), expected);
        // On the screen, next to the icon.
        QVERIFY(facts.availableGeometry.contains(window->geometry()));
        // The window manager took the window in with the state that keeps it out of the
        // panel's task list (it writes the states it keeps back to the window).
        QTRY_VERIFY(windowStates(window).contains("_NET_WM_STATE_SKIP_TASKBAR"));
        QVERIFY(windowStates(window).contains("_NET_WM_STATE_SKIP_PAGER"));
        // The real window is drawn there: its header in the brand colour, the words of its
        // empty list in the text colour.
        QTest::qWait(300);
        const QImage screenShot = window->screen()->grabWindow(0).toImage();
        QVERIFY(Screenshots::save(screenShot, QStringLiteral("traywindow-at-tray")));
        auto *header = window->findChild<QQuickItem *>(QStringLiteral("trayWindowHeader"));
        QVERIFY(header);
        const QPoint inHeader
            = window->mapToGlobal(header->mapToScene(QPointF(header->width() * 0.6, 4)).toPoint());
        QVERIFY(colourDistance(screenShot.pixelColor(inHeader),
                               Theme::instance()->wizardHeaderBackgroundColor())
                <= 12);

        // Hidden and shown again, it stays out of the task list.
        tray()->hideWindow();
        QTRY_VERIFY(!window->isVisible());
        tray()->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        QTRY_VERIFY(windowStates(window).contains("_NET_WM_STATE_SKIP_TASKBAR"));

        tray()->hideWindow();
        tray()->showWindow(Systray::WindowPosition::Center);
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        const QRect available = window->screen()->availableGeometry();
        QTRY_VERIFY(qAbs(window->geometry().center().x() - available.center().x()) <= 1);
        QVERIFY(qAbs(window->geometry().center().y() - available.center().y()) <= 1);
        tray()->hideWindow();
        tray()->hide();
    }
};

QTEST_MAIN(TestSystrayScreen)
#include "testsystrayscreen.moc"
