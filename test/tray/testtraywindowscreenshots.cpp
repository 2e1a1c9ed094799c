// What a person sees of the tray window, in a light and a dark palette, on a virtual screen with
// a window manager and a tray panel (test/xvfb-session.sh), drawn by the OpenGL scene graph so
// that the masks draw too: the window with its header and sync status, the account menu, the
// folders menu, and the search's loading skeleton and results against the test server. The
// pictures are kept under TAVREL_SCREENSHOT_DIR; the checks look at a few pixels: the header in
// the account's colour, the rounded corners, the connection badge on the folder icon's corner,
// the status badge on the avatar's, the account menu's Japanese entries in glyphs of a font of
// the session.

#include "config/theme.h"
#include "loopbackaccount.h"
#include "screenshots.h"
#include "testutils.h"
#include "tray/unifiedsearchresultslistmodel.h"
#include "trayqmlfixture.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextLayout>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace TrayQmlFixture;
using FakeServer::SearchService;
using Screenshots::colourDistance;
using Screenshots::pixelAt;
using Screenshots::pixelsNear;

namespace {

// The shared light palette with a light colour of its own, which the search skeleton is drawn in.
QPalette lightPalette()
{
    QPalette palette = Screenshots::lightPalette();
    palette.setColor(QPalette::Light, QColor(225, 225, 225));
    return palette;
}

SearchService::Provider searchProvider(const QString &id, const QString &name, int order, int count)
{
    SearchService::Provider result;
    result.id = id;
    result.name = name;
    result.order = order;
    result.pageSize = 5;
    for (int i = 1; i <= count; ++i) {
        SearchService::Entry entry;
        entry.title = QStringLiteral("%1 report %2").arg(name).arg(i);
        entry.subline = QStringLiteral("in ") + name;
        entry.resourceUrl = QStringLiteral("https://example.test/%1/%2").arg(id).arg(i);
        result.entries.append(entry);
    }
    return result;
}

} // namespace

class TestTrayWindowScreenshots : public QObject
{
    Q_OBJECT

    User _alice;
    User _bob;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow *_window = nullptr;
    QObject _activityModel;

    QQuickItem *item(const QString &name) const { return TrayQmlFixture::item(_window, name); }

    bool load(bool dark)
    {
        QGuiApplication::setPalette(dark ? Screenshots::darkPalette() : lightPalette());
        if (ZAV::Theme::instance()->darkMode() != dark)
            return false;
        _engine = makeEngine();
        _engine->rootContext()->setContextProperty(QStringLiteral("activityModel"),
                                                   &_activityModel);
        _window
            = loadWindow(*_engine, QUrl(QStringLiteral("qrc:/qml/src/gui/tray/MainWindow.qml")));
        if (!_window)
            return false;
        _window->setPosition(200, 100);
        _window->show();
        _window->requestActivate();
        return QTest::qWaitForWindowExposed(_window, TestUtils::roundTripWaitMs());
    }

    QImage shoot(const QString &name)
    {
        const QImage shot = Screenshots::grab(_window);
        if (!Screenshots::save(shot, name))
            qWarning("Could not save %s", qPrintable(name));
        return shot;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs a window system (test/xvfb-session.sh)");
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
        for (User *user : {&_alice, &_bob}) {
            user->headerColor = QColor(0x1d, 0x6f, 0xa5);
            user->headerTextColor = Qt::white;
            user->accentColor = QColor(0x1d, 0x6f, 0xa5);
            user->isConnected = true;
            user->serverHasUserStatus = true;
            user->statusIcon
                = QUrl(QStringLiteral("qrc:/client/theme/colored/user-status-online.svg"));
        }
        _alice.name = QStringLiteral("Alice Example");
        _alice.server = QStringLiteral("cloud.example.test");
        _alice.statusEmoji = QStringLiteral("☕");
        _alice.statusMessage = QStringLiteral("Back at ten");
        _alice.hasLocalFolder = true;
        _bob.name = QStringLiteral("Bob");
        _bob.server = QStringLiteral("other.example.test");
        _bob.headerColor = QColor(0x8a, 0x2b, 0x6e);
    }

    void cleanup()
    {
        _engine.reset();
        _window = nullptr;
        resetStandIns();
    }

    void testWindow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // The window: header in the account's colour, rounded corners, the badges in their
    // corners; then its account menu and its folders menu.
    void testWindow()
    {
        QFETCH(bool, dark);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        UserModel::instance()->addUser(&_alice);
        UserModel::instance()->addUser(&_bob);
        _alice.groupFolders.clear();
        QVERIFY(load(dark));
        const QImage shot = shoot(QStringLiteral("traywindow-") + tag);

        // The header's colour between the account button and the folders button.
        QQuickItem *header = item(QStringLiteral("trayWindowHeader"));
        QCOMPARE(pixelAt(shot, header, QPointF(header->width() - 130, 4)).rgb(),
                 _alice.headerColor.rgb());
        // The window's corner is round: its very corner pixel shows what lies behind.
        QQuickItem *content = _window->contentItem();
        QVERIFY(colourDistance(pixelAt(shot, content, QPointF(0, 0)), _alice.headerColor) > 60);
        QVERIFY(colourDistance(pixelAt(shot, content, QPointF(12, 12)), _alice.headerColor) <= 6);

        // The online badge sits on the folder icon's bottom-right corner, in the badge's
        // green; the status badge on the avatar's.
        QQuickItem *folderIcon = item(QStringLiteral("folderIcon"));
        QQuickItem *badge = item(QStringLiteral("folderStateIndicator"));
        QVERIFY(badge && badge->isVisible());
        const QPointF iconCorner
            = folderIcon->mapToScene(QPointF(folderIcon->width(), folderIcon->height()));
        const QPointF badgeCentre
            = badge->mapToScene(QPointF(badge->width() / 2, badge->height() / 2));
        QVERIFY(badgeCentre.x() < iconCorner.x()
                && badgeCentre.x() > iconCorner.x() - badge->width());
        QVERIFY(badgeCentre.y() < iconCorner.y());
        QVERIFY(pixelsNear(shot, badge, QColor(0x2e, 0x9d, 0x5c), 30) > 40);
        QQuickItem *status = item(QStringLiteral("currentAccountStatusIndicator"));
        QVERIFY(status->isVisible());
        QQuickItem *avatar = item(QStringLiteral("currentAccountAvatar"));
        QCOMPARE(status->mapToScene(QPointF(status->width() + 1, status->height() + 1)),
                 avatar->mapToScene(QPointF(avatar->width(), avatar->height())));

        // The sync status strip right under the header (the hidden search field leaves no
        // band), in the base colour, with its line.
        QQuickItem *strip = item(QStringLiteral("syncStatus"));
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->mapToScene(QPointF(0, 0)).y(),
                 header->mapToScene(QPointF(0, header->height())).y());
        const QColor base = QGuiApplication::palette().color(QPalette::Base);
        QVERIFY(colourDistance(pixelAt(shot, strip, QPointF(strip->width() - 3, 3)), base) <= 6);
        // Its line in the window's text colour.
        QVERIFY(pixelsNear(shot, item(QStringLiteral("syncStatusString")),
                           QGuiApplication::palette().color(QPalette::WindowText), 40)
                > 20);

        // The account menu below the header, over the window.
        QQuickItem *button = item(QStringLiteral("currentAccountHeaderButton"));
        QTest::mouseClick(
            _window, Qt::LeftButton, Qt::NoModifier,
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QTRY_VERIFY(_window->findChild<QObject *>(QStringLiteral("accountMenu"))
                        ->property("opened")
                        .toBool());
        const QImage accountMenuShot = shoot(QStringLiteral("traywindow-accountmenu-") + tag);
        QQuickItem *settings = item(QStringLiteral("settingsButton"));
        QVERIFY(
            colourDistance(pixelAt(accountMenuShot, settings, QPointF(settings->width() - 4, 2)),
                           QGuiApplication::palette().color(QPalette::Base))
            <= 12);
        // The Japanese entries are drawn with a font of this session that has their glyphs
        // (found through fontconfig), not as empty boxes.
        for (const char *name :
             {"addAccountButton", "syncPauseButton", "settingsButton", "exitButton"}) {
            QQuickItem *entry = item(QLatin1String(name));
            QVERIFY2(entry && entry->isVisible(), name);
            const QString text = entry->property("text").toString();
            QVERIFY2(!text.isEmpty(), name);
            QTextLayout layout(text, entry->property("font").value<QFont>());
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            QVERIFY2(!runs.isEmpty(), name);
            for (const QGlyphRun &run : runs) {
                QVERIFY2(!run.glyphIndexes().contains(0),
                         qPrintable(text + QStringLiteral(" in ") + run.rawFont().familyName()));
            }
            for (const QChar c : text) {
                bool found = false;
                for (const QGlyphRun &run : runs)
                    found = found || run.rawFont().supportsCharacter(c);
                QVERIFY2(found, qPrintable(text));
            }
        }
        // The add-account plus keeps its proportions in the column of the avatars.
        {
            QQuickItem *entry = item(QStringLiteral("addAccountButton"));
            const QRect area = entry->mapRectToScene(QRectF(0, 0, 50, entry->height())).toRect();
            const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
            QRect inked;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (colourDistance(accountMenuShot.pixelColor(x, y), ink) <= 90)
                        inked |= QRect(x, y, 1, 1);
                }
            }
            QVERIFY(inked.width() >= 8);
            QVERIFY2(qAbs(inked.width() - inked.height()) <= 3,
                     qPrintable(QStringLiteral("%1x%2").arg(inked.width()).arg(inked.height())));
        }
        QTest::keyClick(_window, Qt::Key_Escape);
        QTRY_VERIFY(!_window->findChild<QObject *>(QStringLiteral("accountMenu"))
                         ->property("visible")
                         .toBool());

        // The folders menu of an account with group folders.
        TrayFolderInfo local;
        local.name = QStringLiteral("Alice Example");
        local.parentPath = QStringLiteral("/home/alice/");
        local.fullPath = local.parentPath + local.name;
        TrayFolderInfo team = local;
        team.name = QStringLiteral("Team");
        team.parentPath = QStringLiteral("/");
        team.fullPath = QStringLiteral("/Team");
        team.groupFolder = true;
        _alice.setProperty("groupFolders",
                           QVariantList{QVariant::fromValue(local), QVariant::fromValue(team)});
        QTRY_VERIFY(item(QStringLiteral("folderCaret"))->isVisible());
        QQuickItem *folders = item(QStringLiteral("openLocalFolderButton"));
        // The header's layout places the button when the next frame is polished.
        QVERIFY(QQuickTest::qWaitForPolish(_window, TestUtils::roundTripWaitMs()));
        QTest::mouseClick(
            _window, Qt::LeftButton, Qt::NoModifier,
            folders->mapToScene(QPointF(folders->width() / 2, folders->height() / 2)).toPoint());
        QTRY_VERIFY(_window->findChild<QObject *>(QStringLiteral("foldersMenu"))
                        ->property("opened")
                        .toBool());
        const QImage menuShot = shoot(QStringLiteral("traywindow-foldersmenu-") + tag);
        // Inside the window, in the window's base colour (not the header's).
        QObject *menu = _window->findChild<QObject *>(QStringLiteral("foldersMenu"));
        const qreal right = menu->property("x").toReal() + menu->property("width").toReal();
        QVERIFY2(right <= _window->width() - 1, qPrintable(QString::number(right)));
        auto *entry = item(QStringLiteral("folderEntry1"));
        QVERIFY(colourDistance(pixelAt(menuShot, entry, QPointF(entry->width() - 4, 2)),
                               QGuiApplication::palette().color(QPalette::Base))
                <= 12);
        _alice.setProperty("groupFolders", QVariantList());
    }

    // The search's skeleton while the providers answer, then its sectioned results.
    void testSearch_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void testSearch()
    {
        QFETCH(bool, dark);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        LoopbackAccount server;
        server.handler().search().addProvider(
            searchProvider(QStringLiteral("files"), QStringLiteral("Files"), 1, 8));
        server.handler().search().addProvider(
            searchProvider(QStringLiteral("talk-message"), QStringLiteral("Messages"), 2, 2));
        ZAV::UnifiedSearchResultsListModel model(server.account());
        _alice.unifiedSearchResultsListModel = &model;
        UserModel::instance()->addUser(&_alice);
        QVERIFY(load(dark));

        server.handler().injectDelay(
            "GET", server.handler().basePath() + QStringLiteral("/ocs/v2.php/search/providers"),
            2000);
        model.setSearchTerm(QStringLiteral("report"));
        QQuickItem *skeletonLoader
            = item(QStringLiteral("unifiedSearchResultsListViewSkeletonLoader"));
        QVERIFY(skeletonLoader->property("active").toBool());
        const QImage skeleton = shoot(QStringLiteral("traywindow-search-skeleton-") + tag);
        // The skeleton's shapes in the palette's light colour (the moving band lies over part
        // of them).
        QQuickItem *shape = item(QStringLiteral("skeletonTitle"));
        QVERIFY(shape);
        QVERIFY(pixelsNear(skeleton, shape, QGuiApplication::palette().color(QPalette::Light), 40)
                > 50);

        QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() > 0 && !model.isSearchInProgress(), 15000);
        QTRY_VERIFY(item(QStringLiteral("unifiedSearchResultsScrollView"))->isVisible());
        const QImage results = shoot(QStringLiteral("traywindow-search-results-") + tag);
        QVERIFY(!item(QStringLiteral("syncStatus"))->isVisible());
        // The separator right under the header (the field is hidden), in the palette's dark
        // colour.
        QQuickItem *separator = item(QStringLiteral("unifiedSearchSeparator"));
        QQuickItem *header = item(QStringLiteral("trayWindowHeader"));
        QCOMPARE(separator->mapToScene(QPointF(0, 0)).y(),
                 header->mapToScene(QPointF(0, header->height())).y());
        QVERIFY(colourDistance(pixelAt(results, separator, QPointF(separator->width() / 2, 0)),
                               QGuiApplication::palette().color(QPalette::Dark))
                <= 12);
        _engine.reset();
        _window = nullptr;
        _alice.unifiedSearchResultsListModel = nullptr;
    }
};

QTEST_MAIN(TestTrayWindowScreenshots)
#include "testtraywindowscreenshots.moc"
