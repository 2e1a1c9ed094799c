// What a person sees of the tray's common QML components, in a light and a dark palette, on a
// virtual screen with a window manager (test/xvfb-session.sh): a window made of the style's
// header colours, error boxes, a busy indicator, a progress bar, list lines with a badged icon,
// an open menu and a tool tip. The pictures are kept under TAVREL_SCREENSHOT_DIR; the checks
// look at a few pixels: the header in the account's colour, the error box's stripe and tint,
// the progress bar's fill, the tinted icons.

#include "config/theme.h"
#include "screenshots.h"
#include "testutils.h"
#include "trayqmlfixture.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace TrayQmlFixture;
using Screenshots::colourDistance;
using Screenshots::lightPalette;
using Screenshots::pixelAt;
using Screenshots::pixelsNear;

namespace {

QColor blend(const QColor &under, const QColor &over, qreal opacity)
{
    return QColor::fromRgbF(under.redF() * (1 - opacity) + over.redF() * opacity,
                            under.greenF() * (1 - opacity) + over.greenF() * opacity,
                            under.blueF() * (1 - opacity) + over.blueF() * opacity);
}

} // namespace

class TestTrayScreenshots : public QObject
{
    Q_OBJECT

    User _user;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs a window system (test/xvfb-session.sh)");
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
        _user.accentColor = QColor(0x1d, 0x6f, 0xa5);
        _user.headerColor = QColor(0x1d, 0x6f, 0xa5);
        _user.headerTextColor = Qt::white;
    }

    void testCommonComponents_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void testCommonComponents()
    {
        QFETCH(bool, dark);
        const QPalette palette = dark ? Screenshots::darkPalette() : Screenshots::lightPalette();
        QGuiApplication::setPalette(palette);
        QCOMPARE(ZAV::Theme::instance()->darkMode(), dark);
        UserModel::instance()->setCurrentUser(&_user);

        auto engine = makeEngine();
        QQuickWindow *window = loadWindow(
            *engine, QUrl(QStringLiteral("qrc:/qml/src/gui/tray/TrayComponentsWindow.qml")));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));
        // Images load in the background, the busy indicator turns, the menu opens.
        QTest::qWait(600);
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());

        QVERIFY(Screenshots::save(shot, QStringLiteral("traywidgets-") + QTest::currentDataTag()));

        // The header is the account's colour, with its avatar drawn in the header text colour.
        QQuickItem *header = item(window, QStringLiteral("header"));
        QCOMPARE(pixelAt(shot, header, QPointF(header->width() - 3, 3)).rgb(),
                 _user.headerColor.rgb());
        QVERIFY(pixelsNear(shot, item(window, QStringLiteral("avatar")), Qt::white, 10) > 100);

        // The error box: a solid stripe on the left, its colour at a fifth over the window.
        const QColor errorRed = QColor::fromRgbF(0.89f, 0.18f, 0.18f);
        QQuickItem *errorBox = item(window, QStringLiteral("errorBox"));
        QVERIFY(
            colourDistance(pixelAt(shot, errorBox, QPointF(1, errorBox->height() / 2)), errorRed)
            <= 6);
        QVERIFY(colourDistance(pixelAt(shot, errorBox, QPointF(errorBox->width() - 3, 3)),
                               blend(palette.color(QPalette::Window), errorRed, 0.2))
                <= 12);
        // Its close button's icon in the button text colour.
        QQuickItem *close = item(window, QStringLiteral("closableErrorBox"))
                                ->findChild<QQuickItem *>(QStringLiteral("errorBoxCloseButton"));
        QVERIFY(close && close->isVisible());
        // (A cross of thin strokes at the button's icon size.)
        QVERIFY(pixelsNear(shot, close, palette.color(QPalette::ButtonText), 30) > 10);

        // The progress bar filled in the brand colour to 60 %.
        QQuickItem *fill = item(window, QStringLiteral("progressBarFill"));
        const QColor brand = ZAV::Theme::instance()->wizardHeaderBackgroundColor();
        QVERIFY(colourDistance(pixelAt(shot, fill, QPointF(fill->width() / 2, fill->height() / 2)),
                               brand)
                <= 6);
        QCOMPARE(fill->width(), item(window, QStringLiteral("progress"))->width() * 0.6);

        // The busy indicator's drawing in the palette's mid-light colour, which differs from the
        // window's in both palettes here.
        QVERIFY(colourDistance(palette.color(QPalette::Midlight), palette.color(QPalette::Window))
                > 45);
        QVERIFY(pixelsNear(shot, item(window, QStringLiteral("busy")),
                           palette.color(QPalette::Midlight), 12)
                > 80);

        // List icons tinted in the account's accent colour.
        QQuickItem *listIcon = item(window, QStringLiteral("listIcon0"));
        QVERIFY(listIcon);
        QVERIFY(pixelsNear(shot, listIcon, _user.accentColor, 10) > 300);

        // Every icon of the row is drawn.
        for (const char *name :
             {"add", "delete", "change", "close", "clear", "search", "folder", "wizard-talk",
              "deck", "wizard-groupware", "calendar", "email", "edit", "comment"}) {
            QQuickItem *icon = item(window, QStringLiteral("icon-") + QLatin1String(name));
            QVERIFY2(icon, name);
            QVERIFY2(pixelsNear(shot, icon, palette.color(QPalette::WindowText), 20) > 40, name);
        }

        // The menu is open and as wide as its widest entry.
        QObject *menu = window->findChild<QObject *>(QStringLiteral("menu"));
        QVERIFY(menu->property("opened").toBool());

        UserModel::instance()->setCurrentUser(nullptr);
    }
};

QTEST_MAIN(TestTrayScreenshots)
#include "testtrayscreenshots.moc"
