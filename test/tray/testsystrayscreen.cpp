// The tray's windows as a person sees them, on a virtual screen with a window manager and a
// panel with a tray (test/xvfb-session.sh): the loading dialog of edit locally in a light and
// a dark palette, and the tray window placed next to the real tray icon or in the middle of the
// screen. The pictures are kept under TAVREL_SCREENSHOT_DIR; the checks look at a few pixels
// and at positions.

#include "qmlstandin.h"
#include "qmltyperegistration.h"
#include "screenshots.h"
#include "systray.h"
#include "theme.h"
#include "trayplacement.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using Screenshots::colourDistance;
using Screenshots::lightPalette;
using Screenshots::pixelsNear;

class TestSystrayScreen : public QObject
{
    Q_OBJECT

    QTemporaryDir _qmlDir;
    std::unique_ptr<QQmlApplicationEngine> _engine;

    Systray *tray() const { return Systray::instance(); }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs a window system (test/xvfb-session.sh)");
        QVERIFY(_qmlDir.isValid());
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
        registerQmlTypes();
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

    // Next to the real tray icon by default, in the middle when asked.
    void testTrayWindowPlacement()
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("No tray on this screen");
        const QUrl standIn = writeQmlStandIn(
            _qmlDir, QStringLiteral("MainWindow.qml"),
            "import QtQuick\nimport QtQuick.Window\n"
            "Window { flags: Qt.Dialog | Qt.FramelessWindowHint; color: \"#1d6fa5\"\n"
            "  width: 400; height: 510 }\n");
        QVERIFY(!standIn.isEmpty());
        Systray::setQmlFileForTesting(QStringLiteral("tray/MainWindow.qml"), standIn);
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
        QVERIFY(Screenshots::save(window->screen()->grabWindow(0).toImage(),
                                  QStringLiteral("traywindow-at-tray")));

        tray()->hideWindow();
        tray()->showWindow(Systray::WindowPosition::Center);
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        const QRect available = window->screen()->availableGeometry();
        QTRY_VERIFY(qAbs(window->geometry().center().x() - available.center().x()) <= 1);
        QVERIFY(qAbs(window->geometry().center().y() - available.center().y()) <= 1);
        tray()->hideWindow();
        tray()->hide();
        Systray::setQmlFileForTesting(QStringLiteral("tray/MainWindow.qml"), QUrl());
    }
};

QTEST_MAIN(TestSystrayScreen)
#include "testsystrayscreen.moc"
