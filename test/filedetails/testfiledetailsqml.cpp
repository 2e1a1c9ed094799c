// The file-details window and view in the program's own QML set-up, offscreen, over a real
// sync folder of the test server in process: the window the tray opens for a path, its header
// (name, size and age, lock, tags with the overflow tag and its tooltip), the two tabs and the
// tray's requests for one of them, and the view as the tray window's drawer shows it. The
// sharing view is a page of its own; a stand-in takes its place and records what the page
// hands it.

#include "desktop/systray.h"
#include "filedetailsfixture.h"
#include "folders/folderman.h"
#include "qmlstandin.h"
#include "testutils.h"
#include "tray/activitylistmodel.h"
#include "trayhostfixture.h"
#include "traysession.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace ZAV;
using TrayHostFixture::findItem;
using TrayHostFixture::itemsNamed;

namespace {

const QByteArray shareViewStandIn = R"qml(
import QtQuick
Item {
    objectName: "shareViewStandIn"
    property var accountState
    property string localPath
    property var fileDetails
    property int horizontalPadding
    property int iconSize
    property var rootStackView
    property bool backgroundsVisible
    property color accentColor
}
)qml";

bool isShown(QQuickItem *item)
{
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

QStringList tagTexts(QQuickItem *root)
{
    QStringList texts;
    for (QQuickItem *tag : itemsNamed(root, QStringLiteral("fileTag"))) {
        if (isShown(tag))
            texts.append(tag->property("text").toString());
    }
    return texts;
}

} // namespace

class TestFileDetailsQml : public QObject
{
    Q_OBJECT

    std::unique_ptr<FileDetailsFixture> _fixture;
    QTemporaryDir _standIns;
    std::unique_ptr<QmlStandInInterceptor> _interceptor;
    std::unique_ptr<TraySession::Engine> _engine;
    ActivityListModel _trayActivities;

    QString local(const QString &relative) const { return _fixture->local(relative); }

    void setSharing(bool enabled)
    {
        QJsonObject capabilities = _fixture->server().capabilities();
        capabilities.insert(QStringLiteral("files_sharing"),
                            QJsonObject{{QStringLiteral("api_enabled"), enabled}});
        _fixture->server().setCapabilities(capabilities);
        _fixture->refreshCapabilities();
    }

    // The window the tray opens for the path, once it is laid out and its tags are in.
    QQuickWindow *openWindow(const QString &path, bool sharing = false)
    {
        if (sharing)
            Systray::instance()->createShareDialog(path);
        else
            Systray::instance()->createFileActivityDialog(path);
        const auto windows = Systray::instance()->fileDetailsWindows();
        if (windows.isEmpty())
            return nullptr;
        QQuickWindow *window = windows.constLast();
        if (!QTest::qWaitForWindowExposed(window)
            || !QQuickTest::qWaitForPolish(window, TestUtils::roundTripWaitMs()))
            return nullptr;
        return window;
    }

    // A view as the tray window's drawer makes one, in a window of the test's own.
    QQuickWindow *drawerView(const QString &path)
    {
        QQuickWindow *window = TrayHostFixture::pageWindow(
            _engine->get(),
            QUrl(QStringLiteral("qrc:/qml/src/gui/filedetails/FileDetailsView.qml")),
            {{QStringLiteral("backgroundsVisible"), false},
             {QStringLiteral("accentColor"), QColor(0xaa, 0x33, 0x66)},
             {QStringLiteral("accountState"),
              QVariant::fromValue<QObject *>(_fixture->accountState())},
             {QStringLiteral("localPath"), path},
             {QStringLiteral("showCloseButton"), true}},
            QSize(392, 500));
        if (!window)
            return nullptr;
        window->show();
        if (!QTest::qWaitForWindowExposed(window)
            || !QQuickTest::qWaitForPolish(window, TestUtils::roundTripWaitMs()))
            return nullptr;
        return window;
    }

    static QQuickItem *named(QQuickWindow *window, const QString &name)
    {
        return findItem(window->contentItem(), name);
    }

    static QObject *page(QQuickWindow *window)
    {
        return named(window, QStringLiteral("fileDetailsPage"));
    }

private slots:
    void initTestCase()
    {
        TraySession::setUp();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
    }

    void init()
    {
        _fixture = std::make_unique<FileDetailsFixture>(FileDetailsFixture::Server::Loopback);
        QVERIFY(_fixture->setUp());
        _engine = std::make_unique<TraySession::Engine>();
        // The tray sets the rows' model up before any window of its engine.
        (*_engine)->rootContext()->setContextProperty(QStringLiteral("activityModel"),
                                                      &_trayActivities);
        _interceptor = std::make_unique<QmlStandInInterceptor>();
        _interceptor->replace(
            QStringLiteral("/filedetails/ShareView.qml"),
            writeQmlStandIn(_standIns, QStringLiteral("ShareView.qml"), shareViewStandIn));
        (*_engine)->addUrlInterceptor(_interceptor.get());
    }

    void cleanup()
    {
        _engine.reset();
        _interceptor.reset();
        _fixture.reset();
    }

    // The window the tray opens for a file: its title and sizes, the header of a locked file
    // with three tags, the Activity tab with the file's activities, and no Sharing tab where
    // the server does not share.
    void testWindow()
    {
        const quint64 fileId = _fixture->fileIdOf(QStringLiteral("Team/Docs/a.txt"));
        _fixture->setActivities(fileId, 2, 0);
        QQuickWindow *window = openWindow(local(QStringLiteral("Docs/a.txt")));
        QVERIFY(window);
        QCOMPARE(window->title(),
                 QStringLiteral("File details of a.txt · ") + Systray::instance()->windowTitle());
        QCOMPARE(window->size(), QSize(400, 500));
        QCOMPARE(window->minimumSize(), QSize(300, 300));
        QCOMPARE(window->property("localPath").toString(), local(QStringLiteral("Docs/a.txt")));

        QCOMPARE(named(window, QStringLiteral("fileDetailsName"))->property("text").toString(),
                 QStringLiteral("a.txt"));
        QCOMPARE(
            named(window, QStringLiteral("fileDetailsSizeAndAge"))->property("text").toString(),
            QStringLiteral("11 bytes · 2 hour(s) ago"));
        QQuickItem *lock = named(window, QStringLiteral("fileDetailsLock"));
        QVERIFY(isShown(lock));
        QVERIFY(lock->property("text").toString().startsWith(
            QLatin1String("Locked by Anna - Expires in ")));
        QTRY_COMPARE(tagTexts(window->contentItem()),
                     QStringList({QStringLiteral("draft"), QStringLiteral("q3"),
                                  QStringLiteral("Finance")}));
        QVERIFY(!isShown(named(window, QStringLiteral("fileDetailsOverflowTag"))));

        // Name; size and age; lock; tags. No close button in a window.
        QQuickItem *grid = named(window, QStringLiteral("fileDetailsHeaderGrid"));
        QCOMPARE(grid->property("columns").toInt(), 2);
        QCOMPARE(grid->property("rows").toInt(), 4);
        QVERIFY(!isShown(named(window, QStringLiteral("fileDetailsCloseButton"))));

        QVERIFY(
            named(window, QStringLiteral("fileDetailsActivityTab"))->property("checked").toBool());
        QVERIFY(!isShown(named(window, QStringLiteral("fileDetailsSharingTab"))));
        QCOMPARE(named(window, QStringLiteral("fileDetailsSharingTab"))->width(), 0.0);
        QVERIFY(!named(window, QStringLiteral("shareViewLoader"))->property("active").toBool());
        QQuickItem *activities = named(window, QStringLiteral("fileActivityView"));
        QTRY_COMPARE(activities->property("count").toInt(), 2);

        // A Sharing request for the file changes nothing without sharing.
        emit Systray::instance()->showFileDetailsPage(local(QStringLiteral("Docs/a.txt")),
                                                      Systray::FileDetailsPage::Sharing);
        QCOMPARE(
            named(window, QStringLiteral("fileDetailsSwipeView"))->property("currentIndex").toInt(),
            0);

        // The same path again raises that window instead of opening another.
        QCOMPARE(openWindow(local(QStringLiteral("Docs/a.txt"))), window);
        QCOMPARE(Systray::instance()->fileDetailsWindows().size(), 1);
    }

    // Five tags: three and "+2", whose tooltip names the other two. A page re-targeted to
    // another file keeps the limit for the new file's tags.
    void testOverflowTag()
    {
        _fixture->remote().find(QStringLiteral("Team/Docs/b.txt"))->tags
            = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
               QStringLiteral("e")};
        QQuickWindow *window = openWindow(local(QStringLiteral("Docs/b.txt")));
        QVERIFY(window);
        QTRY_COMPARE(tagTexts(window->contentItem()),
                     QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QQuickItem *overflow = named(window, QStringLiteral("fileDetailsOverflowTag"));
        QVERIFY(isShown(overflow));
        QCOMPARE(overflow->property("text").toString(), QStringLiteral("+2"));
        QObject *toolTip
            = window->findChild<QObject *>(QStringLiteral("fileDetailsOverflowToolTip"));
        QVERIFY(toolTip);
        QVERIFY(!toolTip->property("visible").toBool());
        QCOMPARE(toolTip->property("text").toString(), QStringLiteral("d, e"));
        QTest::mouseMove(
            window,
            overflow->mapToScene(QPointF(overflow->width() / 2, overflow->height() / 2)).toPoint());
        QTRY_VERIFY(toolTip->property("visible").toBool());

        // An unlocked file: its lock line is gone from the header.
        QCOMPARE(named(window, QStringLiteral("fileDetailsHeaderGrid"))->property("rows").toInt(),
                 3);

        page(window)->setProperty("localPath", local(QStringLiteral("Docs/a.txt")));
        QTRY_COMPARE(tagTexts(window->contentItem()).size(), 3);
        _fixture->remote().find(QStringLiteral("Team/Docs/a.txt"))->tags
            = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
               QStringLiteral("5")};
        page(window)->setProperty("localPath", local(QStringLiteral("Docs/b.txt")));
        page(window)->setProperty("localPath", local(QStringLiteral("Docs/a.txt")));
        // Five tags of the user's and the system tag: three shown, three more.
        QTRY_COMPARE(
            named(window, QStringLiteral("fileDetailsOverflowTag"))->property("text").toString(),
            QStringLiteral("+3"));
        QTRY_COMPARE(tagTexts(window->contentItem()),
                     QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    }

    // Where the server shares: the Sharing tab, chosen by the tray's share request for the
    // path, with the sharing view loaded and given the page's facts; a request for another
    // path leaves the page as it is; the tabs switch the pages.
    void testSharingTab()
    {
        setSharing(true);
        const QString path = local(QStringLiteral("Docs/a.txt"));
        QQuickWindow *window = openWindow(path, true);
        QVERIFY(window);
        QQuickItem *swipe = named(window, QStringLiteral("fileDetailsSwipeView"));
        QQuickItem *sharingTab = named(window, QStringLiteral("fileDetailsSharingTab"));
        QVERIFY(isShown(sharingTab));
        QTRY_COMPARE(swipe->property("currentIndex").toInt(), 1);
        QVERIFY(sharingTab->property("checked").toBool());

        QQuickItem *shareView = named(window, QStringLiteral("shareViewStandIn"));
        QVERIFY(shareView);
        QCOMPARE(shareView->property("localPath").toString(), path);
        QCOMPARE(shareView->property("accountState").value<QObject *>(), _fixture->accountState());
        QCOMPARE(shareView->property("fileDetails").value<QObject *>(),
                 page(window)->property("fileDetails").value<QObject *>());
        QCOMPARE(shareView->property("horizontalPadding").toInt(), 20);
        QCOMPARE(shareView->property("iconSize").toInt(), 32);
        QCOMPARE(shareView->property("rootStackView").value<QObject *>(),
                 named(window, QStringLiteral("fileDetailsView")));
        QVERIFY(shareView->property("backgroundsVisible").toBool());
        QCOMPARE(shareView->size(), swipe->size());

        emit Systray::instance()->showFileDetailsPage(local(QStringLiteral("Docs/b.txt")),
                                                      Systray::FileDetailsPage::Activity);
        QCOMPARE(swipe->property("currentIndex").toInt(), 1);
        emit Systray::instance()->showFileDetailsPage(path, Systray::FileDetailsPage::Activity);
        QTRY_COMPARE(swipe->property("currentIndex").toInt(), 0);
        // The view slides to the page; a click while it slides may be undone when it settles,
        // and on a loaded machine the end of the slide is not always seen: a lost click is
        // clicked again, as a user would.
        auto *pages = swipe->property("contentItem").value<QObject *>();
        QVERIFY(pages);
        QTRY_COMPARE(pages->property("contentX").toReal(), 0.0);
        const auto switchesTo = [swipe](QQuickItem *tab, int index) {
            for (int attempt = 0; attempt < 5; ++attempt) {
                TrayHostFixture::click(tab);
                if (QTest::qWaitFor(
                        [&] { return swipe->property("currentIndex").toInt() == index; }, 1000))
                    return true;
            }
            return false;
        };

        QVERIFY(switchesTo(sharingTab, 1));
        QVERIFY(switchesTo(named(window, QStringLiteral("fileDetailsActivityTab")), 0));
        QVERIFY(
            named(window, QStringLiteral("fileDetailsActivityTab"))->property("checked").toBool());
    }

    // The drawer's view: a close button in a third column, the texts kept clear of it, no
    // background of the view's own, and the close button's click reported.
    void testDrawerView()
    {
        QQuickWindow *window = drawerView(local(QStringLiteral("Docs/a.txt")));
        QVERIFY(window);
        QQuickItem *view = named(window, QStringLiteral("fileDetailsView"));
        QVERIFY(view);
        QCOMPARE(
            named(window, QStringLiteral("fileDetailsHeaderGrid"))->property("columns").toInt(), 3);
        QQuickItem *close = named(window, QStringLiteral("fileDetailsCloseButton"));
        QVERIFY(isShown(close));
        QCOMPARE(close->size(), QSizeF(42, 32));
        QVERIFY(!named(window, QStringLiteral("fileDetailsViewBackground"))->isVisible());
        QCOMPARE(page(window)->property("headerRightMargin").toInt(), 20);
        QQuickItem *name = named(window, QStringLiteral("fileDetailsName"));
        QVERIFY(name->mapToScene(QPointF(name->width(), 0)).x()
                <= close->mapToScene(QPointF(0, 0)).x());
        QCOMPARE(page(window)->property("accentColor").value<QColor>(), QColor(0xaa, 0x33, 0x66));

        QSignalSpy closed(view, SIGNAL(closeButtonClicked()));
        TrayHostFixture::click(close);
        QCOMPARE(closed.size(), 1);
    }
};

QTEST_MAIN(TestFileDetailsQml)
#include "testfiledetailsqml.moc"
