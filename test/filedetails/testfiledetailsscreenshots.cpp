// What a person sees of a file's details, in a light or a dark palette
// (TAVREL_SCREENSHOT_PALETTE; each palette runs in a process of its own), on a virtual screen
// with a window manager (test/xvfb-session.sh): the window the tray opens for a locked file
// with five tags and its activities, and the drawer's view with its close button and the
// Sharing tab, the program's sharing view in it. The pictures are kept under TAVREL_SCREENSHOT_DIR;
// the checks look at a few pixels: the page's background, the chosen tab's underline, the tinted
// icons.

#include "config/theme.h"
#include "desktop/systray.h"
#include "filedetailsfixture.h"
#include "screenshots.h"
#include "testutils.h"
#include "tray/activitylistmodel.h"
#include "trayhostfixture.h"
#include "traysession.h"
#include "webdavnamespaces.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace ZAV;
using Screenshots::grab;
using Screenshots::pixelsNear;
using TrayHostFixture::findItem;

class TestFileDetailsScreenshots : public QObject
{
    Q_OBJECT

    std::unique_ptr<FileDetailsFixture> _fixture;
    std::unique_ptr<TraySession::Engine> _engine;
    ActivityListModel _trayActivities;
    QString _paletteName;
    bool _dark = false;

    QQuickItem *named(QQuickWindow *window, const QString &name) const
    {
        return findItem(window->contentItem(), name);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs a window system (test/xvfb-session.sh)");
        TraySession::setUp();
        _paletteName = qEnvironmentVariable("TAVREL_SCREENSHOT_PALETTE", QStringLiteral("light"));
        _dark = _paletteName == QLatin1String("dark");
        QGuiApplication::setPalette(_dark ? Screenshots::darkPalette()
                                          : Screenshots::lightPalette());
        QCOMPARE(Theme::instance()->darkMode(), _dark);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
    }

    void init()
    {
        _fixture = std::make_unique<FileDetailsFixture>(FileDetailsFixture::Server::Loopback);
        QVERIFY(_fixture->setUp());
        _engine = std::make_unique<TraySession::Engine>();
        (*_engine)->rootContext()->setContextProperty(QStringLiteral("activityModel"),
                                                      &_trayActivities);
    }

    void cleanup()
    {
        _engine.reset();
        _fixture.reset();
    }

    void testWindow()
    {
        const QPalette palette = QGuiApplication::palette();
        _fixture->remote().find(QStringLiteral("Team/Docs/a.txt"))->tags
            = {QStringLiteral("draft"), QStringLiteral("quarterly report"), QStringLiteral("q3"),
               QStringLiteral("finance"), QStringLiteral("review")};
        _fixture->setActivities(_fixture->fileIdOf(QStringLiteral("Team/Docs/a.txt")), 3, 0);
        Systray::instance()->createFileActivityDialog(
            _fixture->local(QStringLiteral("Docs/a.txt")));
        QVERIFY(!Systray::instance()->fileDetailsWindows().isEmpty());
        QQuickWindow *window = Systray::instance()->fileDetailsWindows().constLast();
        QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));
        QTRY_VERIFY(named(window, QStringLiteral("fileDetailsOverflowTag"))->isVisible());
        QTRY_COMPARE(named(window, QStringLiteral("fileActivityView"))->property("count").toInt(),
                     3);
        const QImage shot = grab(window);
        QVERIFY(Screenshots::save(shot, QStringLiteral("filedetails-window-") + _paletteName));

        // The page is white in a light palette and takes the base colour in a dark one.
        QQuickItem *background = named(window, QStringLiteral("fileDetailsPageBackground"));
        const QColor pageColour = _dark ? palette.color(QPalette::Base) : QColor(Qt::white);
        const double area = background->width() * background->height();
        QVERIFY(pixelsNear(shot, background, pageColour, 6) > area / 2);
        // The chosen tab is underlined in the highlight colour; its icon is tinted.
        QQuickItem *activityTab = named(window, QStringLiteral("fileDetailsActivityTab"));
        QQuickItem *underline = findItem(activityTab, QStringLiteral("tabButtonUnderline"));
        QVERIFY(pixelsNear(shot, underline, palette.color(QPalette::Highlight), 30)
                >= underline->width());
        QQuickItem *icon = findItem(activityTab, QStringLiteral("tabButtonIcon"));
        QVERIFY(pixelsNear(shot, icon, palette.color(QPalette::ButtonText), 60) > 20);
        // The activities' times stand at the end of their rows: the file's list has no
        // buttons to keep room for.
        QQuickItem *activities = named(window, QStringLiteral("fileActivityView"));
        const qreal listEnd = activities->mapToScene(QPointF(activities->width(), 0)).x();
        const auto times
            = TrayHostFixture::itemsNamed(activities, QStringLiteral("activityDateTimeLabel"));
        QVERIFY(!times.isEmpty());
        for (QQuickItem *time : times) {
            const qreal end = time->mapToScene(QPointF(time->width(), 0)).x();
            QVERIFY2(
                listEnd - end <= 24,
                qPrintable(
                    QStringLiteral("a time ends %1 px before the list's end").arg(listEnd - end)));
        }
        // The tags sit in a row below the lock line.
        QQuickItem *lock = named(window, QStringLiteral("fileDetailsLock"));
        QQuickItem *tags = named(window, QStringLiteral("fileDetailsTags"));
        QVERIFY(tags->mapToScene(QPointF(0, 0)).y()
                >= lock->mapToScene(QPointF(0, lock->height())).y());
    }

    void testDrawerView()
    {
        const QPalette palette = QGuiApplication::palette();
        // A file the user may share, with a link and a user share on the server.
        FakeServer::FakeServerHandler &server = _fixture->server();
        server.mergeCapabilities(server.sharing().capabilities());
        // A user of the server: her row shows her picture.
        server.addUser(QStringLiteral("anna"), QStringLiteral("pw"), QStringLiteral("anna"),
                       QStringLiteral("Anna Berg"));
        _fixture->refreshCapabilities();
        server.tree()
            .find(QStringLiteral("Team/Docs/a.txt"))
            ->properties.insert(QLatin1String(WebDav::ocsNamespace)
                                    + QStringLiteral(":share-permissions"),
                                QStringLiteral("31"));
        for (const int type : {3, 0}) {
            FakeServer::SharingService::Share share;
            share.shareType = type;
            share.owner = share.ownerDisplayName = QStringLiteral("admin");
            share.path = QStringLiteral("/Team/Docs/a.txt");
            if (type == 0) {
                share.shareWith = QStringLiteral("anna");
                share.shareWithDisplayName = QStringLiteral("Anna Berg");
            }
            share.permissions = type == 3 ? 1 : 19;
            server.sharing().addShare(share);
        }

        QQuickWindow *window = TrayHostFixture::pageWindow(
            _engine->get(),
            QUrl(QStringLiteral("qrc:/qml/src/gui/filedetails/FileDetailsView.qml")),
            {{QStringLiteral("backgroundsVisible"), false},
             {QStringLiteral("accountState"),
              QVariant::fromValue<QObject *>(_fixture->accountState())},
             {QStringLiteral("localPath"), _fixture->local(QStringLiteral("Docs/a.txt"))},
             {QStringLiteral("showCloseButton"), true}},
            QSize(392, 480));
        QVERIFY(window);
        window->setColor(QGuiApplication::palette().color(QPalette::Base));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));
        emit Systray::instance()->showFileDetailsPage(_fixture->local(QStringLiteral("Docs/a.txt")),
                                                      Systray::FileDetailsPage::Sharing);
        QTRY_COMPARE(
            named(window, QStringLiteral("fileDetailsSwipeView"))->property("currentIndex").toInt(),
            1);
        // The program's own sharing view, its share list loaded from the server.
        QQuickItem *search = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((search = named(window, QStringLiteral("shareeSearchField")))
                                     && search->isVisible(),
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !TrayHostFixture::itemsNamed(window->contentItem(), QStringLiteral("shareDelegate"))
                 .isEmpty(),
            15000);
        const QImage shot = grab(window);
        QVERIFY(Screenshots::save(shot, QStringLiteral("filedetails-drawer-") + _paletteName));
        // Its search field and rows are drawn on the page: the placeholder and the rows' texts
        // stand out from the base colour.
        const QColor base = palette.color(QPalette::Base);
        const QRectF field
            = search->mapRectToScene(QRectF(0, 0, search->width(), search->height()));
        QVERIFY(Screenshots::pixelsStandingOut(shot, field.toRect(), base) > 60);
        for (QQuickItem *row :
             TrayHostFixture::itemsNamed(window->contentItem(), QStringLiteral("shareDelegate"))) {
            const QRectF area = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
            QVERIFY(Screenshots::pixelsStandingOut(shot, area.toRect(), base) > 60);
        }

        QQuickItem *close = named(window, QStringLiteral("fileDetailsCloseButton"));
        QVERIFY(close->isVisible());
        QVERIFY(pixelsNear(shot, close, palette.color(QPalette::ButtonText), 60) > 20);
        QQuickItem *sharingTab = named(window, QStringLiteral("fileDetailsSharingTab"));
        QVERIFY(pixelsNear(shot, findItem(sharingTab, QStringLiteral("tabButtonUnderline")),
                           palette.color(QPalette::Highlight), 30)
                > 10);
    }
};

QTEST_MAIN(TestFileDetailsScreenshots)
#include "testfiledetailsscreenshots.moc"
