// What a person sees of the user-status page and its emoji picker, in a light or a dark palette
// (TAVREL_SCREENSHOT_PALETTE; each palette runs in a process of its own), on a virtual screen
// with a window manager (test/xvfb-session.sh) and the colour emoji font: the page over an
// account of the test server with a status message and the predefined statuses, and the emoji
// popup on the people tab. The pictures are kept under TAVREL_SCREENSHOT_DIR; the checks look
// at a few pixels: emoji drawn in colour, the coloured button in the brand colour.

#include "config/theme.h"
#include "desktopaccountfixture.h"
#include "screenshots.h"
#include "testutils.h"
#include "tray/user.h"
#include "tray/usermodel.h"
#include "trayhostfixture.h"
#include "traysession.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace ZAV;
using Screenshots::colourfulPixels;
using Screenshots::grab;
using Screenshots::pixelsNear;
using TrayHostFixture::click;
using TrayHostFixture::findItem;

class TestUserStatusScreenshots : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;
    TraySession::Account _account;
    QString _paletteName;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs a window system (test/xvfb-session.sh)");
        TraySession::setUp();
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setDefaultFormat(QSettings::IniFormat);
        _paletteName = qEnvironmentVariable("TAVREL_SCREENSHOT_PALETTE", QStringLiteral("light"));
        const bool dark = _paletteName == QLatin1String("dark");
        QGuiApplication::setPalette(dark ? Screenshots::darkPalette()
                                         : Screenshots::lightPalette());
        QCOMPARE(Theme::instance()->darkMode(), dark);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
        _server = std::make_unique<DesktopAccountServer>();
        auto &status = _server->handler().userStatus().status(_server->login());
        status.status = QStringLiteral("away");
        status.message = QStringLiteral("Back after lunch");
        status.icon = QStringLiteral("\U0001F35D");
        QVERIFY(_account.setUp(*_server));
    }

    void cleanupTestCase()
    {
        _account = {};
        TraySession::tearDownAccounts();
        _server.reset();
        waitForAccountsMadeToGo();
    }

    void testPageAndPicker()
    {
        int row = -1;
        for (int i = 0; i < UserModel::instance()->numUsers(); ++i) {
            if (UserModel::instance()->userAt(i) == _account.user)
                row = i;
        }
        QVERIFY(row >= 0);
        TraySession::Engine engine;
        QQuickWindow *window = TrayHostFixture::pageWindow(
            engine.get(), QUrl(QStringLiteral("qrc:/qml/src/gui/UserStatusSelectorPage.qml")),
            {{QStringLiteral("userIndex"), row}}, QSize(448, 462));
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));
        QQuickItem *root = window->contentItem();
        QTRY_VERIFY(
            findItem(root, QStringLiteral("predefinedStatusesList"))->property("count").toInt()
            > 0);
        QTRY_COMPARE(findItem(root, QStringLiteral("emojiButton"))->property("text").toString(),
                     QStringLiteral("\U0001F35D"));

        const QImage page = grab(window);
        QVERIFY(Screenshots::save(page, QStringLiteral("userstatus-page-") + _paletteName));
        // The emoji of the button and of the predefined rows are drawn in colour.
        QVERIFY(colourfulPixels(page, findItem(root, QStringLiteral("emojiButton"))) > 20);
        QVERIFY(colourfulPixels(page, findItem(root, QStringLiteral("predefinedStatusesList")))
                > 100);
        // The list of predefined statuses shows whole rows: none is cut by its end, where the
        // "Clear status message after" row follows.
        QQuickItem *list = findItem(root, QStringLiteral("predefinedStatusesList"));
        const QRectF listArea = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        int wholeRows = 0;
        const auto rows = list->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *row : rows) {
            if (row->objectName() != QLatin1String("predefinedStatusButton") || !row->isVisible())
                continue;
            const QRectF area = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
            if (!area.intersects(listArea))
                continue;
            QVERIFY2(listArea.adjusted(0, -0.5, 0, 0.5).contains(area),
                     qPrintable(row->property("statusText").toString()
                                + QStringLiteral(" is cut by the list's end")));
            ++wholeRows;
        }
        QVERIFY(wholeRows >= 3);
        // Below the list's end nothing of a further row shows (the scroll bar aside).
        QQuickItem *view = findItem(root, QStringLiteral("predefinedStatusesView"));
        const QRectF viewArea = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        const qreal scale = page.devicePixelRatio();
        const QRect below(
            QPoint(qRound(listArea.left() * scale), qRound(listArea.bottom() * scale)),
            QPoint(qRound((listArea.right() - 20) * scale), qRound(viewArea.bottom() * scale) - 1));
        if (below.height() > 1) {
            const QColor ground = QGuiApplication::palette().color(QPalette::Base);
            QCOMPARE(Screenshots::pixelsStandingOut(page, below, ground), 0);
        }
        QQuickItem *clearAfter = findItem(root, QStringLiteral("clearAfterBox"));
        QVERIFY(clearAfter->mapToScene(QPointF(0, 0)).y() >= listArea.bottom());
        // "Set status message" fills with the brand colour.
        QQuickItem *set = findItem(root, QStringLiteral("setStatusButton"));
        const QColor brand = Theme::instance()->wizardHeaderBackgroundColor();
        QVERIFY(pixelsNear(page, set, brand, 20) > set->width() * set->height() / 3);

        click(findItem(root, QStringLiteral("emojiButton")));
        QObject *popup = window->findChild<QObject *>(QStringLiteral("emojiPopup"));
        QTRY_VERIFY(popup->property("opened").toBool());
        QTRY_VERIFY(findItem(root, QStringLiteral("emojiCategory_people")));
        QVERIFY(QQuickTest::qWaitForPolish(window, TestUtils::roundTripWaitMs()));
        click(findItem(root, QStringLiteral("emojiCategory_people")));
        QTRY_COMPARE(findItem(root, QStringLiteral("emojiGrid"))->property("count").toInt(), 207);
        const QImage picker = grab(window);
        QVERIFY(
            Screenshots::save(picker, QStringLiteral("userstatus-emojipicker-") + _paletteName));
        QQuickItem *grid = findItem(root, QStringLiteral("emojiGrid"));
        QVERIFY(colourfulPixels(picker, grid) > 1000);
        QVERIFY(colourfulPixels(picker, findItem(root, QStringLiteral("emojiCategories"))) > 100);
        // The emoji fill their cells as pictures, not as small marks.
        const double gridArea = grid->width() * grid->height() * picker.devicePixelRatio()
            * picker.devicePixelRatio();
        const double coloured = colourfulPixels(picker, grid) / gridArea;
        QVERIFY2(coloured > 0.14,
                 qPrintable(QStringLiteral("%1 of the grid in colour").arg(coloured)));
        // The page is shaded below the picker.
        const QPointF corner(12, 12);
        const int pageLightness = Screenshots::pixelAt(page, root, corner).lightness();
        const int shadedLightness = Screenshots::pixelAt(picker, root, corner).lightness();
        QVERIFY2(
            pageLightness - shadedLightness >= 10,
            qPrintable(QStringLiteral("%1 against %2").arg(shadedLightness).arg(pageLightness)));
    }
};

QTEST_MAIN(TestUserStatusScreenshots)
#include "testuserstatusscreenshots.moc"
