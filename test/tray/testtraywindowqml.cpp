// The tray window in a real engine, offscreen: its header with the current account, the
// account menu and the account lines' menus, the folders and apps buttons with their menus,
// the drawers, the error dialogs, the new-activities button over a real activity model, the
// window's reactions to the tray host, and the unified search views over a real search model
// against the test server's providers. The account list, apps list and tray host are the
// fixture's stand-ins, which record what the window asks of them (testtraywindowsession runs
// the window over the program's own ones).

#include "loopbackaccount.h"
#include "testutils.h"
#include "tray/activity.h"
#include "tray/activitylink.h"
#include "tray/activitylistmodel.h"
#include "tray/unifiedsearchresultslistmodel.h"
#include "trayqmlfixture.h"
#include "urlrecorder.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <cmath>

#include <memory>

using namespace TrayQmlFixture;
using FakeServer::SearchService;

namespace {

// The size is set in pixels and not in points, so text measures the same whatever the screen's
// DPI. initTestCase() makes this the application's font before any window is loaded; the pixel
// positions and widths compared in the tests rest on that fixed setting.
QFont pixelFont(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

// The activity model's share that the 12.120 actions add later: the default action of a row.
class DefaultActionRecorder : public QObject
{
    Q_OBJECT

public:
    // Rows in the order the calls came in. testActivityListSignals() compares the whole list, so a
    // second, unwanted call fails the test just as a wrong row does.
    QList<int> rows;

public slots:
    void slotTriggerDefaultAction(int row) { rows.append(row); }

signals:
    void interactiveActivityReceived();
};

// The full path is plain concatenation, so parentPath has to end with a slash: "/home/" and
// "Alice" give "/home/Alice", "/" and "Team" give "/Team". testFoldersButton() expects exactly
// these paths in the tool tips and in the recorded call.
TrayFolderInfo folderInfo(const QString &name, const QString &parentPath, bool groupFolder)
{
    TrayFolderInfo info;
    info.name = name;
    info.parentPath = parentPath;
    info.fullPath = parentPath + name;
    info.groupFolder = groupFolder;
    return info;
}

// Clicks the middle of an item through its window, as a user would, so whatever lies on top at
// that point gets the click. True means only that the click was sent, not that the item reacted;
// callers wrap the call in QVERIFY and then check the effect.
bool clickItem(QQuickItem *target)
{
    // The null test has to come first. isVisible() is also false when only a parent is hidden, so
    // an entry of a closed menu is refused here instead of the click landing on something else.
    if (!target || !target->isVisible() || !target->window())
        return false;
    // Layouts place their items when the next frame is polished.
    if (!QQuickTest::qWaitForPolish(target->window(), TestUtils::roundTripWaitMs()))
        return false;
    // Worked out only after the polish, since an earlier position could be out of date. An item of
    // 446 by 56 at (1, 1) in the scene is clicked at (224, 29).
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(target->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

} // namespace

// Each test sets up accounts and host settings first, then loads the window, then acts on it and
// reads the result back from QML properties, the fixture's recorded calls or signal spies. The
// objects behind the window belong to this class and are handed to QML as raw pointers, so they
// have to outlive the engine; cleanup() takes everything down in that order after each test.
class TestTrayWindowQml : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> _engine;
    // Owns the accounts. UserModel is given the same pointers, so they are deleted only in
    // cleanup(), after the engine is gone and the fixture has been reset.
    QList<User *> _users;
    // Filled only when a test passes no model of its own to loadTrayWindow(). A context property
    // does not take ownership, so this has to stay alive until the engine is destroyed.
    std::unique_ptr<ZAV::ActivityListModel> _activityModel;
    // Borrowed and never deleted here. It is set to null together with the engine's end in
    // cleanup(), and item() and object() search in it, so both need a loaded window.
    QQuickWindow *_window = nullptr;

    // The order of the calls gives the index: the second account added is the one the tests
    // address as "userLine1" or "logout(1)". Fields written on the returned account before
    // loadTrayWindow() are in place when the window first reads them; a later change has to be
    // announced, as testFoldersButton() does with setProperty().
    User *addUser(const QString &name, const QString &server)
    {
        auto *user = new User;
        user->name = name;
        user->server = server;
        user->headerColor = QColor(0x1d, 0x6f, 0xa5);
        user->headerTextColor = Qt::white;
        user->accentColor = QColor(0x1d, 0x6f, 0xa5);
        _users.append(user);
        UserModel::instance()->addUser(user);
        return user;
    }

    // The tray window with the model as its "activityModel"; the activity list is the
    // stand-in.
    QQuickWindow *loadTrayWindow(QObject *activityModel = nullptr)
    {
        _engine = makeEngine();
        // Without a model from the caller the window gets a real, empty ActivityListModel, which
        // testNewActivitiesButton() later fills. testActivityListSignals() passes its recorder
        // instead, and _activityModel then stays null.
        if (!activityModel) {
            _activityModel = std::make_unique<ZAV::ActivityListModel>();
            activityModel = _activityModel.get();
        }
        // Has to be set before the window is loaded, because its bindings look the name up as soon
        // as they are first evaluated.
        _engine->rootContext()->setContextProperty(QStringLiteral("activityModel"), activityModel);
        _window
            = loadWindow(*_engine, QUrl(QStringLiteral("qrc:/qml/src/gui/tray/MainWindow.qml")));
        if (!_window)
            return nullptr;
        // The list's source is swapped after loading but before the window is shown. What gets
        // loaded is then reached through the "item" property, as the tests of the activity list
        // do.
        QObject *list = item(QStringLiteral("activityList"));
        list->setProperty("source", QUrl(QStringLiteral("qrc:/qml/test/ActivityListStandIn.qml")));
        _window->show();
        _window->requestActivate();
        // A missing exposure only warns and the window is still returned, so a test then goes on
        // to its own checks and does not stop here.
        if (!QTest::qWaitForWindowExposed(_window))
            qWarning("The tray window was not exposed");
        return _window;
    }

    // Set only by the search tests and null in the others, so searchPath() may be called only
    // after the server has been made. It has to outlive _searchModel, which is built on its
    // account.
    std::unique_ptr<LoopbackAccount> _server;
    // Owned here, while the account's unifiedSearchResultsListModel is only a raw pointer to it.
    // The tests drive the search by calling this model directly and then look at what the window
    // makes of it.
    std::unique_ptr<ZAV::UnifiedSearchResultsListModel> _searchModel;

    // Numbers the entries from 1, so the name "Files" gives the titles "Files report 1", "Files
    // report 2" and so on, each with the subline "in Files". Every title contains "report", the
    // term most search tests use. With the default page size of 5, the providers with 4 and 2
    // entries fit on one page and need no trigger row.
    static SearchService::Provider searchProvider(const QString &id, const QString &name, int order,
                                                  int count, int pageSize = 5)
    {
        SearchService::Provider result;
        result.id = id;
        result.name = name;
        result.order = order;
        result.pageSize = pageSize;
        for (int i = 1; i <= count; ++i) {
            SearchService::Entry entry;
            entry.title = QStringLiteral("%1 report %2").arg(name).arg(i);
            entry.subline = QStringLiteral("in ") + name;
            entry.resourceUrl = QStringLiteral("https://example.test/%1/%2").arg(id).arg(i);
            result.entries.append(entry);
        }
        return result;
    }

    // The path handed to injectError() and injectDelay(); it has to be the one the model requests,
    // or the injection would not touch the search. For "files" it is the server's base path
    // followed by /ocs/v2.php/search/providers/files/search.
    QString searchPath(const QString &providerId) const
    {
        return _server->handler().basePath() + QStringLiteral("/ocs/v2.php/search/providers/")
            + providerId + QStringLiteral("/search");
    }

    // The tray window of an account of the test server with three search providers: files
    // (17 results, 10 a page), messages (4) and calendar (2).
    bool loadSearchWindow()
    {
        // The steps build on each other: the server with its providers, the model on the server's
        // account, the account pointing to the model, and the window last, so that it finds the
        // model when it loads.
        _server = std::make_unique<LoopbackAccount>();
        auto &search = _server->handler().search();
        // The order values decide the sections, not the order of adding: Files has 2 and comes
        // last although it is added first. Messages and Calendar share 1, and testSearchViews()
        // expects Calendar before Messages although it is added later.
        search.addProvider(
            searchProvider(QStringLiteral("files"), QStringLiteral("Files"), 2, 17, 10));
        search.addProvider(
            searchProvider(QStringLiteral("talk-message"), QStringLiteral("Messages"), 1, 4));
        search.addProvider(
            searchProvider(QStringLiteral("calendar"), QStringLiteral("Calendar"), 1, 2));
        _searchModel = std::make_unique<ZAV::UnifiedSearchResultsListModel>(_server->account());
        User *user = addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        user->unifiedSearchResultsListModel = _searchModel.get();
        return loadTrayWindow() != nullptr;
    }

    // Reads the window's own property and not the model's state, so a check through it also covers
    // the step from the model to the window.
    bool searchActive() const
    {
        return item(QStringLiteral("trayWindowMainItem"))
            ->property("isUnifiedSearchActive")
            .toBool();
    }

    // The visible delegates of the result list, top to bottom: section titles as "# name",
    // results by title, trigger rows as "[more id]".
    QStringList shownRows() const
    {
        // A ListView keeps its delegates as children of its content item and creates them only
        // around the visible part. The result is therefore what is on show at the current scroll
        // position and not the whole model.
        auto *list
            = qobject_cast<QQuickItem *>(object(QStringLiteral("unifiedSearchResultsListView")));
        QList<QQuickItem *> rows;
        for (QQuickItem *child :
             list->property("contentItem").value<QQuickItem *>()->childItems()) {
            // Delegates waiting in the view's reuse pool still hold the data of an old row, and
            // ones without height show nothing; counting either would add rows nobody sees.
            if (child->isVisible() && child->height() > 0 && !child->property("isPooled").toBool())
                rows.append(child);
        }
        // The order of the children need not be the order on screen, so the rows are sorted by
        // their position.
        std::sort(rows.begin(), rows.end(),
                  [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        QStringList shown;
        for (QQuickItem *row : rows) {
            // property() gives an invalid value for a name the item does not have, which is how
            // the kinds of row are told apart. The trigger is asked for before the title, so a
            // trigger row is always listed as "[more files]" and never by a title. Children with
            // none of these properties are left out.
            if (row->property("section").isValid())
                shown.append(QStringLiteral("# ") + row->property("section").toString());
            else if (row->property("isFetchMoreTrigger").toBool())
                shown.append(
                    QStringLiteral("[more %1]").arg(row->property("providerId").toString()));
            else if (row->property("resultTitle").isValid())
                shown.append(row->property("resultTitle").toString());
        }
        return shown;
    }

    // Finds a result by its raw title, line breaks included, or a trigger row by the same "[more
    // id]" text that shownRows() writes. Null can mean that the row does not exist or only that it
    // is scrolled out of view, so testLoadMore() scrolls to the end before it asks.
    QQuickItem *shownRow(const QString &title) const
    {
        auto *list
            = qobject_cast<QQuickItem *>(object(QStringLiteral("unifiedSearchResultsListView")));
        for (QQuickItem *child :
             list->property("contentItem").value<QQuickItem *>()->childItems()) {
            // Delegates kept for reuse are no rows.
            if (child->isVisible() && !child->property("isPooled").toBool()
                && (child->property("resultTitle").toString() == title
                    || (child->property("isFetchMoreTrigger").toBool()
                        && QStringLiteral("[more %1]").arg(child->property("providerId").toString())
                            == title)))
                return child;
        }
        return nullptr;
    }

    // The qualified name is needed: inside the class the plain name finds this member, which hides
    // the fixture's function.
    QQuickItem *item(const QString &name) const { return TrayQmlFixture::item(_window, name); }

    // For things that are no visual items, such as menus, drawers and timers. The result is null
    // when nothing has that name, and testFoldersButton() uses this to show that the folders menu
    // does not exist yet.
    QObject *object(const QString &name) const { return _window->findChild<QObject *>(name); }

    QObject *accountMenu() const { return object(QStringLiteral("accountMenu")); }

    // The account menu has to be closed on entry, since the header button closes an open one. True
    // means the menu is fully open, so its entries can be clicked.
    bool openAccountMenu()
    {
        // The lines of the last opening go once the event loop deletes them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!clickItem(item(QStringLiteral("currentAccountHeaderButton"))))
            return false;
        // "opened" turns true only when the opening transition is over, whereas "visible" is true
        // from its start. Waiting for it keeps later clicks and position checks away from a menu
        // that is still moving.
        const bool opened
            = QTest::qWaitFor([&] { return accountMenu()->property("opened").toBool(); }, 3000);
        // Whatever was recorded up to here is dropped, so a test can compare the list with just
        // the calls it causes afterwards.
        UserModel::instance()->calls.clear();
        return opened;
    }

private slots:
    // Runs once, before the first test. The types have to be registered before an engine loads QML
    // that uses them.
    void initTestCase()
    {
        registerTypes();
        QGuiApplication::setFont(pixelFont(12));
    }

    // Runs after each test and after each data row, also when one has failed. The order matters:
    // the engine goes first because its objects use the models and accounts, then the models, and
    // the search model before the server whose account it was built on.
    void cleanup()
    {
        _engine.reset();
        _window = nullptr;
        _activityModel.reset();
        _searchModel.reset();
        _server.reset();
        // The tests change the shared fixture objects and put nothing back, testAddAccountHidden()
        // for example, so this reset is what keeps one test's settings out of the next. It runs
        // before the accounts are deleted because UserModel was given pointers to them.
        resetStandIns();
        qDeleteAll(_users);
        _users.clear();
    }

    // A search driven through the model (the field is hidden): the skeleton while the term
    // waits and the providers answer, then the sections in order with their results and the
    // trigger row; the sync status and the activity list make room while it is active.
    void testSearchViews()
    {
        QVERIFY(loadSearchWindow());
        QVERIFY(!searchActive());
        // The checks from here to the skeleton rows use plain QVERIFY, which does not run the
        // event loop. They therefore show that the window changes over at once, while the model
        // still waits for the end of typing.
        _searchModel->setSearchTerm(QStringLiteral("report"));
        QVERIFY(_searchModel->waitingForSearchTermEditEnd());
        QObject *skeleton = object(QStringLiteral("unifiedSearchResultsListViewSkeletonLoader"));
        QVERIFY(skeleton->property("active").toBool());
        QVERIFY(searchActive());
        QVERIFY(item(QStringLiteral("unifiedSearchSeparator"))->isVisible());
        QVERIFY(!item(QStringLiteral("syncStatus"))->isVisible());
        QVERIFY(!item(QStringLiteral("syncStatusSeparator"))->isVisible());
        QVERIFY(!item(QStringLiteral("activityList"))->isVisible());
        QVERIFY(!item(QStringLiteral("unifiedSearchResultNothingFound"))->isVisible());
        // As many skeleton rows as fit.
        QQuickItem *rows = item(QStringLiteral("skeletonRows"));
        QVERIFY(rows);
        auto *skeletonItem = skeleton->property("item").value<QQuickItem *>();
        // Rounded up, so a row that fits only in part counts too: a height of 400, for example,
        // gives 400 / 56 = 7.14 and so 8 rows.
        QCOMPARE(rows->property("count").toInt(), int(std::ceil(skeletonItem->height() / 56.0)));

        // 17 rows: 2 from Calendar, 4 from Messages, the first page of 10 from Files and one
        // trigger row for the rest. Section titles are drawn by the view and are not rows of the
        // model. The long limit covers the typing wait and the requests of all three providers.
        QTRY_VERIFY_WITH_TIMEOUT(_searchModel->rowCount() == 2 + 4 + 10 + 1
                                     && !_searchModel->isSearchInProgress(),
                                 10000);
        QTRY_VERIFY(item(QStringLiteral("unifiedSearchResultsScrollView"))->isVisible());
        QVERIFY(!skeleton->property("active").toBool());
        QVERIFY(searchActive());
        // Nine entries are the three section titles with the 2 and 4 results of the first two
        // sections. What follows is not compared, because the number of Files rows that exist
        // depends on the height of the view.
        QTRY_COMPARE(shownRows().mid(0, 9),
                     (QStringList{"# Calendar", "Calendar report 1", "Calendar report 2",
                                  "# Messages", "Messages report 1", "Messages report 2",
                                  "Messages report 3", "Messages report 4", "# Files"}));

        // Clearing the term brings the strip and the list back.
        _searchModel->setSearchTerm(QString());
        // This takes the clearing through the same property as the start of the search, so the two
        // checks after it can do without waiting.
        QTRY_VERIFY(!searchActive());
        QVERIFY(item(QStringLiteral("syncStatus"))->isVisible());
        QVERIFY(item(QStringLiteral("activityList"))->isVisible());
    }

    // A term nobody knows: "No results for" with the term, once the search is over.
    void testNothingFound()
    {
        QVERIFY(loadSearchWindow());
        // The term carries markup on purpose: the label's text has to hold it character for
        // character, with nothing escaped or removed.
        _searchModel->setSearchTerm(QStringLiteral("<b>zebra</b>"));
        // Three recorded searches, one for each provider, prove that the requests really went out.
        // The two flags alone could not tell a finished search from one that has not started.
        QTRY_VERIFY_WITH_TIMEOUT(!_searchModel->waitingForSearchTermEditEnd()
                                     && _server->handler().search().searches().size() == 3
                                     && !_searchModel->isSearchInProgress(),
                                 10000);
        QQuickItem *nothing = item(QStringLiteral("unifiedSearchResultNothingFound"));
        QTRY_VERIFY(nothing->isVisible());
        QCOMPARE(item(QStringLiteral("nothingFoundTerm"))->property("text").toString(),
                 QStringLiteral("<b>zebra</b>"));
        QCOMPARE(item(QStringLiteral("nothingFoundLabel"))->property("text").toString(),
                 QStringLiteral("No results for"));
        QVERIFY(!object(QStringLiteral("unifiedSearchResultsListViewSkeletonLoader"))
                     ->property("active")
                     .toBool());
        QVERIFY(!item(QStringLiteral("unifiedSearchResultsErrorLabel"))->isVisible());
        QVERIFY(searchActive());
    }

    // Every provider failing: the error box once nothing runs, no skeleton, no nothing-found.
    void testSearchError()
    {
        QVERIFY(loadSearchWindow());
        // All three have to fail, as one provider's results would already give the window
        // something to show. The errors are in place before the term is set, so the first request
        // to each provider meets one.
        for (const char *id : {"files", "talk-message", "calendar"})
            _server->handler().injectError("GET", searchPath(QLatin1String(id)), 500);
        _searchModel->setSearchTerm(QStringLiteral("report"));
        QTRY_VERIFY_WITH_TIMEOUT(!_searchModel->errorString().isEmpty()
                                     && !_searchModel->isSearchInProgress()
                                     && !_searchModel->waitingForSearchTermEditEnd(),
                                 10000);
        QQuickItem *error = item(QStringLiteral("unifiedSearchResultsErrorLabel"));
        QTRY_VERIFY(error->isVisible());
        // Only the beginning is compared, which leaves the rest of the message open. The term
        // quoted in it has to be the one that was searched.
        QVERIFY(error->property("text").toString().startsWith(
            QStringLiteral("Search has failed for 'report'.")));
        QVERIFY(!item(QStringLiteral("unifiedSearchResultNothingFound"))->isVisible());
        QVERIFY(!object(QStringLiteral("unifiedSearchResultsListViewSkeletonLoader"))
                     ->property("active")
                     .toBool());
        QVERIFY(searchActive());
    }

    // "Load more results" clicked: only that provider's trigger row turns busy, the field is
    // read-only; then the next page is in the list.
    void testLoadMore()
    {
        QVERIFY(loadSearchWindow());
        _searchModel->setSearchTerm(QStringLiteral("report"));
        // The same 17 rows as in testSearchViews(); the last of them is the trigger row this test
        // is about.
        QTRY_VERIFY_WITH_TIMEOUT(
            _searchModel->rowCount() == 17 && !_searchModel->isSearchInProgress(), 10000);
        auto *list
            = qobject_cast<QQuickItem *>(object(QStringLiteral("unifiedSearchResultsListView")));
        // The trigger row is the last one, and its delegate may not exist until the view is
        // scrolled there.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QQuickItem *trigger = nullptr;
        // The assignment inside the condition is intended: the macro evaluates it again and again
        // until the row is found, and trigger then holds it for the checks below.
        QTRY_VERIFY((trigger = shownRow(QStringLiteral("[more files]"))));
        QCOMPARE(trigger->findChild<QQuickItem *>(QStringLiteral("fetchMoreText"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("Load more results"));

        // The delay holds the answer back for 1500 ms so that the busy state can be looked at; a
        // quick answer could end it before the checks run. It is injected only now, so the first
        // page was not slowed down.
        _server->handler().injectDelay("GET", searchPath(QStringLiteral("files")), 1500);
        QVERIFY(clickItem(trigger));
        QTRY_COMPARE(_searchModel->currentFetchMoreInProgressProviderId(), QStringLiteral("files"));
        QVERIFY(item(QStringLiteral("trayWindowUnifiedSearchInputContainer"))
                    ->property("readOnly")
                    .toBool());
        QTRY_VERIFY(trigger->findChild<QQuickItem *>(QStringLiteral("fetchMoreBusyIndicator"))
                        ->isVisible());
        // The text gives way to the busy indicator. This and the two checks after it have to run
        // while the answer is still held back.
        QVERIFY(!trigger->findChild<QQuickItem *>(QStringLiteral("fetchMoreText"))->isVisible());
        // While a search runs no row takes a click.
        QVERIFY(!trigger->property("enabled").toBool());
        QVERIFY(!trigger->property("hoverEnabled").toBool());

        // The empty id marks the end of loading. From here on trigger is no longer used, because
        // its row goes away with the last page.
        QTRY_VERIFY_WITH_TIMEOUT(_searchModel->currentFetchMoreInProgressProviderId().isEmpty(),
                                 10000);
        // The second page brings the remaining 7 of the 17 files. With nothing left to load the
        // trigger row is gone, which makes 23 rows and not 24.
        QCOMPARE(_searchModel->rowCount(), 2 + 4 + 17);
        QVERIFY(!item(QStringLiteral("trayWindowUnifiedSearchInputContainer"))
                     ->property("readOnly")
                     .toBool());
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(shownRow(QStringLiteral("Files report 17")));
        QVERIFY(!shownRow(QStringLiteral("[more files]")));
    }

    // A result row: line breaks become spaces in its lines but stay in its tool tip; without
    // icons it shows the provider's placeholder at the small width; a click opens it.
    void testResultRow()
    {
        // Builds its own server with a single provider instead of using loadSearchWindow(),
        // because it needs one entry with line breaks in its title and subline.
        _server = std::make_unique<LoopbackAccount>();
        SearchService::Provider provider;
        provider.id = QStringLiteral("files");
        provider.name = QStringLiteral("Files");
        SearchService::Entry entry;
        entry.title = QStringLiteral("Two\r\nlines\n\nhere");
        entry.subline = QStringLiteral("in\nFiles");
        entry.resourceUrl = QStringLiteral("https://example.test/files/1");
        provider.entries.append(entry);
        _server->handler().search().addProvider(provider);
        _searchModel = std::make_unique<ZAV::UnifiedSearchResultsListModel>(_server->account());
        User *user = addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        user->unifiedSearchResultsListModel = _searchModel.get();
        QVERIFY(loadTrayWindow());

        _searchModel->setSearchTerm(QStringLiteral("lines"));
        QQuickItem *row = nullptr;
        // The search is for the title with its line breaks: the delegate keeps the raw text in
        // "resultTitle", and only its labels show the changed one.
        QTRY_VERIFY_WITH_TIMEOUT((row = shownRow(entry.title)), 10000);
        QTRY_VERIFY(!_searchModel->isSearchInProgress());
        // A run of breaks becomes one space, not one for each character: both "\r\n" and "\n\n" in
        // the title end up as a single space.
        QCOMPARE(
            row->findChild<QQuickItem *>(QStringLiteral("lineLabel"))->property("text").toString(),
            QStringLiteral("Two lines here"));
        QCOMPARE(row->findChild<QQuickItem *>(QStringLiteral("sublineLabel"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("in Files"));
        QQuickItem *placeholder = row->findChild<QQuickItem *>(QStringLiteral("resultPlaceholder"));
        QVERIFY(placeholder->isVisible());
        QCOMPARE(placeholder->width(), 24.0);
        QVERIFY(placeholder->property("source").toString().startsWith(
            QStringLiteral("image://tray-image-provider/")));
        QVERIFY(
            !row->findChild<QQuickItem *>(QStringLiteral("resultThumbnailMasked"))->isVisible());
        // The icon cell shares one column with large icons: its centre lies where a 32 pixel
        // icon's would.
        QQuickItem *cell = row->findChild<QQuickItem *>(QStringLiteral("resultIconCell"));
        // Mapped into the row, because the cell's own x counts from its direct parent and not from
        // the row's edge.
        const qreal centre = cell->mapToItem(row, QPointF(cell->width() / 2, 0)).x();
        // The sum is 10 + 4.8 + 12 = 26.8 from the left edge of the row. QCOMPARE compares
        // floating point numbers with a small tolerance, so the rounding of 0.3 does no harm.
        QCOMPARE(centre, 10 + 16 * 0.3 + 12.0);

        // Has to exist before the click, or the opened address would not be recorded. The
        // comparison with a list of one also shows that the click opens it exactly once.
        OpenedUrls opened;
        QVERIFY(clickItem(row));
        QCOMPARE(opened.opened, QList<QUrl>{QUrl(entry.resourceUrl)});
    }

    // Without an account: the white fallback avatar, no status, empty labels; the search
    // field hidden, the sync status and the activity list shown; the window frameless at the
    // style's size, made known to the tray host.
    void testWithoutAccount()
    {
        QVERIFY(loadTrayWindow());
        QCOMPARE(_window->width(), 448);
        QCOMPARE(_window->height(), 571);
        QVERIFY(_window->flags() & Qt::FramelessWindowHint);
        // Comparing with a list of one also shows that the window makes itself known once and not
        // repeatedly.
        QCOMPARE(Systray::instance()->initialisedWindows, QList<QObject *>{_window});

        QCOMPARE(item(QStringLiteral("currentAccountAvatar"))->property("source").toUrl(),
                 QUrl(QStringLiteral("image://avatars/fallbackWhite")));
        QVERIFY(!item(QStringLiteral("currentAccountStatusIndicator"))->isVisible());
        QCOMPARE(item(QStringLiteral("currentAccountUser"))->property("text").toString(),
                 QString());
        QVERIFY(!item(QStringLiteral("currentAccountServer"))->isVisible());
        QVERIFY(item(QStringLiteral("currentAccountDropDownCaret"))->isVisible());
        QVERIFY(!item(QStringLiteral("openLocalFolderButton"))->isVisible());

        QQuickItem *field = item(QStringLiteral("trayWindowUnifiedSearchInputContainer"));
        QVERIFY(!field->isVisible());
        // Checked besides the visibility, because an item that is only hidden keeps its height and
        // would leave a gap for whatever is placed against it.
        QCOMPARE(field->height(), 0.0);
        QVERIFY(!item(QStringLiteral("trayWindowMainItem"))
                     ->property("isUnifiedSearchActive")
                     .toBool());
        QVERIFY(item(QStringLiteral("syncStatus"))->isVisible());
        QVERIFY(item(QStringLiteral("activityList"))->isVisible());
        // QVERIFY2 puts the name of the view into the failure message; without it a failure in
        // this loop would not say which view was showing.
        for (const char *view : {"unifiedSearchSeparator", "unifiedSearchResultsErrorLabel",
                                 "unifiedSearchPlaceholderView", "unifiedSearchResultNothingFound",
                                 "unifiedSearchResultsScrollView"})
            QVERIFY2(!item(QLatin1String(view))->isVisible(), view);
        QVERIFY(!item(QStringLiteral("unifiedSearchResultsListViewSkeletonLoader"))
                     ->property("active")
                     .toBool());
        // The header below the window's border, full width, in the style's colour.
        QQuickItem *header = item(QStringLiteral("trayWindowHeader"));
        QCOMPARE(header->height(), 56.0);
        // The window's border takes one pixel on each side: the header starts at (1, 1), and 448 -
        // 2 leaves the width of 446 checked next.
        QCOMPARE(header->mapToScene(QPointF(0, 0)), QPointF(1, 1));
        QCOMPARE(header->width(), 446.0);
    }

    // The server under the name only with two accounts or more; the status indicator only
    // while connected to a server with user status; the status row with what is set.
    void testHeaderLabels_data()
    {
        // The values of a row are matched to the columns by position, so a new column has to be
        // added at the same place in every row. Plain string literals are accepted for the QString
        // columns.
        QTest::addColumn<int>("accounts");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("userStatus");
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("serverShown");
        QTest::addColumn<bool>("indicatorShown");

        QTest::newRow("one account") << 1 << true << true << ""
                                     << "" << false << true;
        QTest::newRow("two accounts") << 2 << true << true << ""
                                      << "" << true << true;
        // This row and the next set an emoji and a message as well. The status row then has
        // something to show, so its being hidden can come only from the missing user status or the
        // lost connection.
        QTest::newRow("no user status") << 1 << true << false << "x"
                                        << "away" << false << false;
        QTest::newRow("disconnected") << 1 << false << true << "x"
                                      << "away" << false << false;
        QTest::newRow("emoji only") << 1 << true << true << "x"
                                    << "" << false << true;
        QTest::newRow("emoji and message") << 2 << true << true << "x"
                                           << "away" << true << true;
    }

    // All account fields are set before the window is loaded, so this checks what the window shows
    // at its start; only the account added at the end tests a change while it is running.
    void testHeaderLabels()
    {
        QFETCH(int, accounts);
        QFETCH(bool, connected);
        QFETCH(bool, userStatus);
        QFETCH(QString, emoji);
        QFETCH(QString, message);
        QFETCH(bool, serverShown);
        QFETCH(bool, indicatorShown);

        // The name contains markup so that the comparison below notices a label text that had been
        // escaped or stripped.
        User *user
            = addUser(QStringLiteral("Alice <b>A</b>"), QStringLiteral("cloud.example.test"));
        user->isConnected = connected;
        user->serverHasUserStatus = userStatus;
        user->statusEmoji = emoji;
        user->statusMessage = message;
        user->statusIcon = QUrl(QStringLiteral("qrc:/client/theme/colored/user-status-online.svg"));
        user->avatar = QStringLiteral("image://avatars/7");
        // Counts from 1 because the first account already exists: with accounts at 2 the loop adds
        // one more, with 1 it adds none.
        for (int i = 1; i < accounts; ++i)
            addUser(QStringLiteral("Bob"), QStringLiteral("other.example.test"));
        QVERIFY(loadTrayWindow());

        QCOMPARE(item(QStringLiteral("currentAccountUser"))->property("text").toString(),
                 user->name);
        QCOMPARE(item(QStringLiteral("currentAccountServer"))->isVisible(), serverShown);
        QCOMPARE(item(QStringLiteral("currentAccountServer"))->property("text").toString(),
                 user->server);
        QCOMPARE(item(QStringLiteral("currentAccountAvatar"))->property("source").toUrl(),
                 QUrl(user->avatar));
        QCOMPARE(item(QStringLiteral("currentAccountStatusIndicator"))->isVisible(),
                 indicatorShown);
        QCOMPARE(item(QStringLiteral("currentAccountStatusIndicatorBackground"))->isVisible(),
                 indicatorShown);
        QCOMPARE(item(QStringLiteral("currentUserStatus"))->isVisible(), indicatorShown);
        // Within a hidden status row both labels report themselves as not visible, whatever their
        // text. In the "disconnected" row the emoji is "x" and yet not visible, so the comparison
        // makes sense only when the row is shown.
        if (indicatorShown) {
            QCOMPARE(item(QStringLiteral("currentAccountStatusEmoji"))->isVisible(),
                     !emoji.isEmpty());
            QCOMPARE(item(QStringLiteral("currentAccountStatusMessage"))->isVisible(),
                     !message.isEmpty());
            // On the avatar's bottom-right corner, one pixel in.
            QQuickItem *avatar = item(QStringLiteral("currentAccountAvatar"));
            QQuickItem *indicator = item(QStringLiteral("currentAccountStatusIndicator"));
            const QPointF corner = avatar->mapToScene(QPointF(avatar->width(), avatar->height()));
            const QPointF indicatorCorner
                = indicator->mapToScene(QPointF(indicator->width(), indicator->height()));
            // Both corners are taken in scene coordinates, since the two items need not share a
            // parent. An avatar ending at (50, 50) wants an indicator ending at (49, 49).
            QCOMPARE(corner - indicatorCorner, QPointF(1, 1));
        }

        // Another account appearing shows the server.
        if (accounts == 1) {
            // Only for the rows with one account, where the server was hidden until now. The
            // window is already running, so this tests its reaction to the account list growing.
            addUser(QStringLiteral("Carol"), QStringLiteral("third.example.test"));
            QTRY_VERIFY(item(QStringLiteral("currentAccountServer"))->isVisible());
        }
    }

    // The account menu: a line per account, then add account, pause, settings and quit, each
    // doing its part.
    void testAccountMenu()
    {
        addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        addUser(QStringLiteral("Bob"), QStringLiteral("other.example.test"));
        QVERIFY(loadTrayWindow());
        Systray *systray = Systray::instance();
        // Written straight into the field, which tells nobody, so the change signal is emitted by
        // hand to let the window follow.
        systray->syncIsPaused = true;
        emit systray->syncIsPausedChanged();

        QVERIFY(openAccountMenu());
        QQuickItem *line0 = item(QStringLiteral("userLine0"));
        QQuickItem *line1 = item(QStringLiteral("userLine1"));
        QVERIFY(line0 && line1);
        QCOMPARE(line0->findChild<QQuickItem *>(QStringLiteral("accountUser"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("Alice"));
        QCOMPARE(line1->findChild<QQuickItem *>(QStringLiteral("accountServer"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("other.example.test"));
        // The layout places the lines only with a later frame, so this waits until the first line
        // ends above the second.
        QTRY_VERIFY(line0->mapToScene(QPointF(0, 0)).y() + line0->height()
                    <= line1->mapToScene(QPointF(0, 0)).y());
        QCOMPARE(line0->height(), 56.0);
        QQuickItem *add = item(QStringLiteral("addAccountButton"));
        QQuickItem *pause = item(QStringLiteral("syncPauseButton"));
        QQuickItem *settings = item(QStringLiteral("settingsButton"));
        QQuickItem *quit = item(QStringLiteral("exitButton"));
        QVERIFY(line1->mapToScene(QPointF(0, 0)).y() < add->mapToScene(QPointF(0, 0)).y());
        // The labels are compared exactly, so a changed wording or translation in the window has
        // to be followed here and in the menu texts checked further down.
        QCOMPARE(add->property("text").toString(), QStringLiteral("アカウント追加"));
        QCOMPARE(pause->property("text").toString(), QStringLiteral("Resume sync for all"));
        QCOMPARE(settings->property("text").toString(), QStringLiteral("設定"));
        QCOMPARE(quit->property("text").toString(), QStringLiteral("終了"));
        // The menu below the header, at most as high as the window leaves room for.
        QObject *menu = accountMenu();
        QQuickItem *button = item(QStringLiteral("currentAccountHeaderButton"));
        // The menu starts 2 pixels below the button, which is as high as the header's 56 pixels: a
        // button at y = 1 puts the menu at 59.
        QCOMPARE(menu->property("y").toReal(), button->mapToScene(QPointF(0, 0)).y() + 56 + 2);
        QCOMPARE(menu->property("x").toReal(), button->mapToScene(QPointF(0, 0)).x() + 2);
        QVERIFY(menu->property("height").toReal() <= _window->property("maxMenuHeight").toReal());

        // The spy has to be connected before the click, because the signal is emitted while the
        // click is being handled.
        QSignalSpy addAccount(UserModel::instance(), &UserModel::addAccount);
        QVERIFY(clickItem(add));
        QCOMPARE(addAccount.size(), 1);

        // Resuming: the next opening offers to pause.
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(openAccountMenu());
        QVERIFY(clickItem(item(QStringLiteral("syncPauseButton"))));
        QVERIFY(!systray->syncIsPaused);
        // Waits for the menu to be gone and not just closing. The header button closes a menu that
        // is still open, so the next openAccountMenu() would otherwise fail. Each entry closes the
        // menu, hence the same pair of steps before every reopening.
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(openAccountMenu());
        QCOMPARE(item(QStringLiteral("syncPauseButton"))->property("text").toString(),
                 QStringLiteral("全ての同期を一時停止"));

        QSignalSpy openSettings(systray, &Systray::openSettings);
        QVERIFY(clickItem(item(QStringLiteral("settingsButton"))));
        QCOMPARE(openSettings.size(), 1);
        QTRY_VERIFY(!menu->property("visible").toBool());

        QVERIFY(openAccountMenu());
        QSignalSpy shutdown(systray, &Systray::shutdown);
        QVERIFY(clickItem(item(QStringLiteral("exitButton"))));
        QCOMPARE(shutdown.size(), 1);

        // A second click on the button closes the open menu.
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(openAccountMenu());
        QVERIFY(clickItem(item(QStringLiteral("currentAccountHeaderButton"))));
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // The setting is changed before the window loads. The entry's visibility is read with the menu
    // open, because in a closed menu every entry is invisible and the check would prove nothing.
    void testAddAccountHidden()
    {
        Systray::instance()->enableAddAccount = false;
        addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        QVERIFY(loadTrayWindow());
        QVERIFY(openAccountMenu());
        QVERIFY(!item(QStringLiteral("addAccountButton"))->isVisible());
    }

    // An account line's own menu: set status only with user status, log in or out, remove;
    // each closes the account menu.
    void testAccountLineMenu_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("userStatus");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("call");

        // The expected calls carry index 1, the second account, which shows that a line acts on
        // its own account and not simply on the first. The three rows also cover "Set status"
        // being shown once and hidden twice: without a connection and without user status.
        QTest::newRow("log out") << true << true << "logInOutButton"
                                 << "logout(1)";
        QTest::newRow("log in") << false << true << "logInOutButton"
                                << "login(1)";
        QTest::newRow("remove") << true << false << "removeAccountButton"
                                << "removeAccount(1)";
    }

    // Everything is looked up below the second account's line, because each line has a button and
    // a menu of the same names and a search through the whole window could return those of the
    // first.
    void testAccountLineMenu()
    {
        QFETCH(bool, connected);
        QFETCH(bool, userStatus);
        QFETCH(QString, entry);
        QFETCH(QString, call);

        addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        User *bob = addUser(QStringLiteral("Bob"), QStringLiteral("other.example.test"));
        bob->isConnected = connected;
        bob->serverHasUserStatus = userStatus;
        QVERIFY(loadTrayWindow());
        QVERIFY(openAccountMenu());

        QQuickItem *line = item(QStringLiteral("userLine1"));
        QVERIFY(clickItem(line->findChild<QQuickItem *>(QStringLiteral("userMoreButton"))));
        auto *lineMenu = line->findChild<QObject *>(QStringLiteral("userMoreButtonMenu"));
        // The menu has to be open before the next check, as "Set status" is never visible in a
        // closed one.
        QTRY_VERIFY(lineMenu->property("opened").toBool());
        auto *setStatus = line->findChild<QQuickItem *>(QStringLiteral("setStatusButton"));
        QCOMPARE(setStatus->isVisible(), connected && userStatus);
        auto *logInOut = line->findChild<QQuickItem *>(QStringLiteral("logInOutButton"));
        QCOMPARE(logInOut->property("text").toString(),
                 connected ? QStringLiteral("Log out") : QStringLiteral("Log in"));

        // Opening the line's menu comes after openAccountMenu() cleared the list, so it is cleared
        // again; the comparison below then allows exactly one call.
        UserModel::instance()->calls.clear();
        QVERIFY(clickItem(line->findChild<QQuickItem *>(entry)));
        QCOMPARE(UserModel::instance()->calls, QStringList{call});
        QTRY_VERIFY(!accountMenu()->property("visible").toBool());
    }

    // "Set status" opens the user-status drawer for that account and closes the menu.
    void testSetStatusOpensDrawer()
    {
        addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        User *bob = addUser(QStringLiteral("Bob"), QStringLiteral("other.example.test"));
        // The connection is left at its default. The entry shows only for a connected account with
        // user status, and clickItem() refuses a hidden one, so this test relies on accounts
        // starting out connected.
        bob->serverHasUserStatus = true;
        QVERIFY(loadTrayWindow());
        QVERIFY(openAccountMenu());
        QQuickItem *line = item(QStringLiteral("userLine1"));
        QVERIFY(clickItem(line->findChild<QQuickItem *>(QStringLiteral("userMoreButton"))));
        QTRY_VERIFY(line->findChild<QObject *>(QStringLiteral("userMoreButtonMenu"))
                        ->property("opened")
                        .toBool());
        // Announced before the click that causes it. An expected message that does not arrive
        // fails the test, so this also checks that the request carries index 1.
        QTest::ignoreMessage(QtDebugMsg, "About to show dialog for user with index 1");
        // The page's model asks the program's account list, which has no such row here.
        QTest::ignoreMessage(QtWarningMsg, "No user status connector set");
        QVERIFY(clickItem(line->findChild<QQuickItem *>(QStringLiteral("setStatusButton"))));
        QObject *drawer = object(QStringLiteral("userStatusDrawer"));
        QTRY_VERIFY(drawer->property("opened").toBool());
        QCOMPARE(drawer->property("userIndex").toInt(), 1);
        QObject *contents = object(QStringLiteral("userStatusContents"));
        QVERIFY(contents->property("active").toBool());
        auto *page = qvariant_cast<QObject *>(contents->property("item"));
        QVERIFY(page);
        QCOMPARE(page->objectName(), QStringLiteral("userStatusSelectorPage"));
        QCOMPARE(page->property("userIndex").toInt(), 1);
        // The index has to travel the whole way, from the menu line to the drawer, on to the
        // loaded page and into the page's model; each stop is compared with 1.
        QCOMPARE(qvariant_cast<QObject *>(page->property("model"))->property("userIndex").toInt(),
                 1);
        // The page's "finished" closes the drawer.
        QMetaObject::invokeMethod(page, "finished");
        QTRY_VERIFY(!drawer->property("visible").toBool());
        QTRY_VERIFY(!accountMenu()->property("visible").toBool());
    }

    // The apps button opens the server without apps, else its menu, whose entries open the
    // app's address.
    void testAppsButton()
    {
        addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        QVERIFY(loadTrayWindow());
        // Drops what loading the window recorded, so the counts below start from the first click.
        UserModel::instance()->calls.clear();
        QQuickItem *button = item(QStringLiteral("trayWindowAppsButton"));
        QVERIFY(clickItem(button));
        // Only the calls of interest are counted, so other calls recorded on the way do not matter
        // here.
        QCOMPARE(
            UserModel::instance()->calls.filter(QStringLiteral("openCurrentAccountServer")).size(),
            1);
        QObject *menu = object(QStringLiteral("appsMenu"));
        QVERIFY(!menu->property("visible").toBool());

        UserAppsModel::instance()->setApps(
            {{QStringLiteral("Files"),
              QUrl(QStringLiteral("https://cloud.example.test/apps/files")),
              QStringLiteral("qrc:/client/theme/folder.svg")},
             {QStringLiteral("Calendar"),
              QUrl(QStringLiteral("https://cloud.example.test/apps/calendar")),
              QStringLiteral("qrc:/client/theme/calendar.svg")}});
        QVERIFY(clickItem(button));
        QTRY_VERIFY(menu->property("opened").toBool());
        // Still 1 and not 2: with apps present the same button opened the menu and left the server
        // alone.
        QCOMPARE(
            UserModel::instance()->calls.filter(QStringLiteral("openCurrentAccountServer")).size(),
            1);
        QQuickItem *calendar = item(QStringLiteral("appEntry1"));
        QVERIFY(calendar);
        QCOMPARE(calendar->property("text").toString(), QStringLiteral("Calendar"));
        // The menu takes 35 percent of the window's width: 448 * 0.35 = 156.8.
        QCOMPARE(menu->property("width").toReal(), 448 * 0.35);
        QVERIFY(clickItem(calendar));
        QCOMPARE(UserAppsModel::instance()->openedUrls,
                 QList<QUrl>{QUrl(QStringLiteral("https://cloud.example.test/apps/calendar"))});
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // The folders button: without group folders it opens the local folder and has no caret;
    // with them a menu whose entries open the group folder or the local folder.
    void testFoldersButton()
    {
        User *user = addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        QVERIFY(loadTrayWindow());
        UserModel::instance()->calls.clear();
        QQuickItem *button = item(QStringLiteral("openLocalFolderButton"));
        QVERIFY(!button->isVisible());

        // Set through the property system, so the running window hears of the change; writing the
        // field, as other tests do before loading, would go unnoticed now. The plain QVERIFY after
        // it shows that the button follows at once.
        user->setProperty("hasLocalFolder", true);
        QVERIFY(button->isVisible());
        QVERIFY(!item(QStringLiteral("folderCaret"))->isVisible());
        QCOMPARE(button->property("Accessible.name"), QVariant());
        QVERIFY(clickItem(button));
        QCOMPARE(UserModel::instance()->calls,
                 QStringList{QStringLiteral("openCurrentAccountLocalFolder")});
        // Not merely closed: the menu does not exist as long as the account has no group folders.
        QVERIFY(!object(QStringLiteral("foldersMenu")));

        // The list holds the local folder too, marked by groupFolder being false. The entries are
        // numbered by their place in this list, so "folderEntry0" is the local folder and
        // "folderEntry1" the group folder.
        user->setProperty(
            "groupFolders",
            QVariantList{QVariant::fromValue(
                             folderInfo(QStringLiteral("Alice"), QStringLiteral("/home/"), false)),
                         QVariant::fromValue(
                             folderInfo(QStringLiteral("Team"), QStringLiteral("/"), true))});
        QTRY_VERIFY(item(QStringLiteral("folderCaret"))->isVisible());
        UserModel::instance()->calls.clear();
        QVERIFY(clickItem(button));
        QObject *menu = object(QStringLiteral("foldersMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        // With group folders a click on the button only opens the menu; the local folder must not
        // open along with it.
        QVERIFY(UserModel::instance()->calls.isEmpty());

        QQuickItem *local = item(QStringLiteral("folderEntry0"));
        QQuickItem *team = item(QStringLiteral("folderEntry1"));
        QVERIFY(local && team);
        QCOMPARE(local->property("text").toString(), QStringLiteral("Alice"));
        QCOMPARE(local->property("subline").toString(), QStringLiteral("/home/"));
        QCOMPARE(local->property("toolTipText").toString(),
                 QStringLiteral("Open local folder \"/home/Alice\""));
        QCOMPARE(team->property("toolTipText").toString(),
                 QStringLiteral("Open group folder \"/Team\""));
        QCOMPARE(local->property("iconSource").toString(), QString());
        QVERIFY(
            team->property("iconSource").toString().contains(QLatin1String("account-group.svg")));

        QVERIFY(clickItem(team));
        QCOMPARE(UserModel::instance()->calls,
                 QStringList{QStringLiteral("openCurrentAccountFolderFromTrayInfo(/Team)")});
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(clickItem(button));
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(clickItem(item(QStringLiteral("folderEntry0"))));
        // The list has not been cleared since the group folder was opened, so its entry is still
        // the first and only the last call is compared.
        QCOMPARE(UserModel::instance()->calls.last(),
                 QStringLiteral("openCurrentAccountLocalFolder"));
    }

    // A folders menu taller than the room below the header ends at the window's bottom.
    void testFoldersMenuEndsAtWindowBottom()
    {
        User *user = addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        // Plain fields are enough here, as the window is loaded only afterwards.
        user->hasLocalFolder = true;
        for (int i = 0; i < 30; ++i)
            user->groupFolders.append(QVariant::fromValue(
                folderInfo(QStringLiteral("Group %1").arg(i), QStringLiteral("/"), true)));
        QVERIFY(loadTrayWindow());
        QVERIFY(clickItem(item(QStringLiteral("openLocalFolderButton"))));
        QObject *menu = object(QStringLiteral("foldersMenu"));
        QTRY_VERIFY(menu->property("opened").toBool());
        auto *background = qvariant_cast<QQuickItem *>(menu->property("contentItem"));
        QVERIFY(background);
        // Taken in scene coordinates, so it can be compared with the window's height directly,
        // wherever the menu itself starts.
        const QPointF bottom = background->mapToScene(QPointF(0, background->height()));
        QVERIFY2(bottom.y() <= _window->height(), qPrintable(QString::number(bottom.y())));
        // Proves that the 30 entries want more room than they get. Without this the check above
        // would also pass with a menu that happens to be short enough.
        QVERIFY(menu->property("implicitHeight").toReal() > menu->property("height").toReal());
    }

    // Opening the window closes both drawers and every menu.
    void testReopeningClosesDrawersAndMenus()
    {
        User *user = addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        user->hasLocalFolder = true;
        // A group folder is needed for the folders menu to exist at all; without one object()
        // would find nothing to open below.
        user->groupFolders.append(
            QVariant::fromValue(folderInfo(QStringLiteral("Team"), QStringLiteral("/"), true)));
        UserAppsModel::instance()->setApps(
            {{QStringLiteral("Files"),
              QUrl(QStringLiteral("https://cloud.example.test/apps/files")), QString()}});
        QVERIFY(loadTrayWindow());
        // Makes the later setIsOpen(false) a real change. The drawer is closed by that change, the
        // three menus further down by the change back to true.
        Systray::instance()->setIsOpen(true);
        QObject *userStatusDrawer = object(QStringLiteral("userStatusDrawer"));
        QTest::ignoreMessage(QtDebugMsg, "About to show dialog for user with index 0");
        QTest::ignoreMessage(QtWarningMsg, "No user status connector set");
        // The argument goes as a QVariant because a QML function without declared types takes its
        // parameters that way; an int argument would not match it.
        QMetaObject::invokeMethod(userStatusDrawer, "openUserStatusDrawer", Q_ARG(QVariant, 0));
        QTRY_VERIFY(userStatusDrawer->property("opened").toBool());
        Systray::instance()->setIsOpen(false);
        QTRY_VERIFY(!userStatusDrawer->property("visible").toBool());

        // Goes first of the three, while nothing else is open, because it really clicks the header
        // button.
        QVERIFY(openAccountMenu());
        // The apps menu and the folders menu opened through their buttons' functions.
        QMetaObject::invokeMethod(object(QStringLiteral("appsMenu")), "open");
        QMetaObject::invokeMethod(object(QStringLiteral("foldersMenu")), "open");
        QTRY_VERIFY(object(QStringLiteral("foldersMenu"))->property("opened").toBool());
        Systray::instance()->setIsOpen(true);
        QTRY_VERIFY(!accountMenu()->property("visible").toBool());
        QTRY_VERIFY(!object(QStringLiteral("appsMenu"))->property("visible").toBool());
        QTRY_VERIFY(!object(QStringLiteral("foldersMenu"))->property("visible").toBool());
    }

    // The tray host's request for a file's details opens the drawer once, which asks for the
    // page to show when its content loads.
    void testFileDetailsDrawer()
    {
        addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        QVERIFY(loadTrayWindow());
        Systray *systray = Systray::instance();
        // Connected before the request, since the page is asked for while the drawer's content
        // loads.
        QSignalSpy pageShown(systray, &Systray::showFileDetailsPage);
        QTest::ignoreMessage(QtDebugMsg, "About to show file details view in tray for /sync/a.txt");
        // No folder holds the path here.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^No folder found for path: \"/sync/a.txt\""));
        emit systray->showFileDetails(nullptr, QStringLiteral("/sync/a.txt"),
                                      Systray::FileDetailsPage::Sharing);
        QObject *drawer = object(QStringLiteral("fileDetailsDrawer"));
        QTRY_VERIFY(drawer->property("opened").toBool());
        QCOMPARE(drawer->property("fileLocalPath").toString(), QStringLiteral("/sync/a.txt"));
        auto *view = qvariant_cast<QObject *>(
            object(QStringLiteral("fileDetailsContents"))->property("item"));
        QVERIFY(view);
        QCOMPARE(view->objectName(), QStringLiteral("fileDetailsView"));
        QCOMPARE(view->property("localPath").toString(), QStringLiteral("/sync/a.txt"));
        QVERIFY(view->property("showCloseButton").toBool());
        QVERIFY(!view->property("backgroundsVisible").toBool());
        // One request must ask for the page once; a second signal would mean that the drawer
        // loaded or announced its content twice.
        QCOMPARE(pageShown.size(), 1);
        QCOMPARE(pageShown.at(0).at(0).toString(), QStringLiteral("/sync/a.txt"));
        QCOMPARE(pageShown.at(0).at(1).value<Systray::FileDetailsPage>(),
                 Systray::FileDetailsPage::Sharing);
        // The drawer leaves 56 pixels of the window free, which makes it 448 - 56 = 392 wide.
        QCOMPARE(drawer->property("width").toReal(), 448.0 - 56);

        // Asked again while open: the same drawer, now for the other path.
        QTest::ignoreMessage(QtDebugMsg, "About to show file details view in tray for /sync/b.txt");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^No folder found for path: \"/sync/b.txt\""));
        emit systray->showFileDetails(nullptr, QStringLiteral("/sync/b.txt"),
                                      Systray::FileDetailsPage::Activity);
        // No waiting is needed: the window's handler runs within the emit. The pointer to the view
        // is the one from the first request, so the path changes in the view already loaded.
        QCOMPARE(drawer->property("fileLocalPath").toString(), QStringLiteral("/sync/b.txt"));
        QVERIFY(drawer->property("opened").toBool());
        QCOMPARE(view->property("localPath").toString(), QStringLiteral("/sync/b.txt"));

        // The view's close button closes the drawer.
        QMetaObject::invokeMethod(view, "closeButtonClicked");
        QTRY_VERIFY(!drawer->property("visible").toBool());
    }

    // Each error request gets a dialog of its own with the tray's title.
    void testErrorMessageDialogs()
    {
        // The window's handlers run within each emit, so both dialogs exist as soon as the second
        // call returns and can be collected without waiting.
        QVERIFY(loadTrayWindow());
        emit Systray::instance()->showErrorMessageDialog(QStringLiteral("First problem"));
        emit Systray::instance()->showErrorMessageDialog(QStringLiteral("Second problem"));
        QStringList texts;
        const auto dialogs = _window->findChildren<QObject *>(QStringLiteral("errorMessageDialog"));
        for (QObject *dialog : dialogs) {
            texts.append(dialog->property("text").toString());
            QCOMPARE(dialog->property("title").toString(), Systray::instance()->windowTitle);
        }
        // The order in which the dialogs are found is no part of the test, so the texts are sorted
        // before they are compared.
        texts.sort();
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("First problem"), QStringLiteral("Second problem")}));
        // Accepting one destroys it, the other stays.
        QMetaObject::invokeMethod(dialogs.first(), "accept");
        // The dialog is destroyed only after accepting it has run its course, so this waits for
        // the count to fall from 2 to 1. The pointers collected above are not used again.
        QTRY_COMPARE(_window->findChildren<QObject *>(QStringLiteral("errorMessageDialog")).size(),
                     1);
    }

    // A frameless window hides when it loses the focus and tells the tray host; a normal one
    // stays, square.
    void testFocusLoss_data()
    {
        QTest::addColumn<bool>("normalWindow");
        QTest::newRow("frameless") << false;
        QTest::newRow("normal") << true;
    }

    // The kind of window is chosen before loading, because its size and flags depend on it: 571
    // wide as a normal window, 448 when frameless.
    void testFocusLoss()
    {
        QFETCH(bool, normalWindow);
        Systray::instance()->useNormalWindow = normalWindow;
        QVERIFY(loadTrayWindow());
        QCOMPARE(_window->width(), normalWindow ? 571 : 448);
        QCOMPARE(bool(_window->flags() & Qt::FramelessWindowHint), !normalWindow);
        Systray::instance()->setIsOpen(true);
        // The window has to hold the focus first, or there would be none to lose when the other
        // window takes it.
        QTRY_VERIFY(_window->isActive());

        QWindow other;
        other.resize(50, 50);
        other.show();
        other.requestActivate();
        QTRY_VERIFY(other.isActive());
        // The expected value is the flag itself: the frameless window has to disappear, the normal
        // one has to be visible still. The host's state checked next follows the same rule.
        QTRY_COMPARE(_window->isVisible(), normalWindow);
        QCOMPARE(Systray::instance()->isOpen(), normalWindow);
    }

    // Closing the window tells the tray host.
    void testClosing()
    {
        // A normal window is used because the frameless one also reports itself closed when it
        // loses the focus, as testFocusLoss() shows; here only the closing can have done it.
        Systray::instance()->useNormalWindow = true;
        QVERIFY(loadTrayWindow());
        Systray::instance()->setIsOpen(true);
        _window->close();
        QVERIFY(!Systray::instance()->isOpen());
    }

    // The activity list's file opens with the desktop, a click on a row triggers the model's
    // default action for that row.
    void testActivityListSignals()
    {
        DefaultActionRecorder recorder;
        QVERIFY(loadTrayWindow(&recorder));
        QQuickItem *loader = item(QStringLiteral("activityList"));
        // The list is loaded through a loader, so its object may not be there right away.
        QTRY_VERIFY(loader->property("item").value<QObject *>());
        QObject *list = loader->property("item").value<QObject *>();
        QCOMPARE(list->property("model").value<QObject *>(), &recorder);
        // Below the sync status, down to the bottom.
        QQuickItem *syncStatus = item(QStringLiteral("syncStatus"));
        // Bottom edge against top edge, both in scene coordinates: the list begins exactly where
        // the sync status ends, without gap or overlap.
        QCOMPARE(loader->mapToScene(QPointF(0, 0)).y(),
                 syncStatus->mapToScene(QPointF(0, syncStatus->height())).y());
        // The window is 571 high and its border takes the last pixel, so the list ends at 570.
        QCOMPARE(loader->mapToScene(QPointF(0, loader->height())).y(), 570.0);

        OpenedUrls opened;
        QMetaObject::invokeMethod(list, "openFile",
                                  Q_ARG(QString, QStringLiteral("file:///sync/a b.txt")));
        QCOMPARE(opened.opened, QList<QUrl>{QUrl(QStringLiteral("file:///sync/a b.txt"))});
        // Calling the signal by name emits it as a click on row 3 would. The row has to reach the
        // model unchanged and only once.
        QMetaObject::invokeMethod(list, "activityItemClicked", Q_ARG(int, 3));
        QCOMPARE(recorder.rows, QList<int>{3});
    }

    // An interactive notification arriving while the list is scrolled down shows the
    // new-activities button, which goes after its time unless hovered, with a fade; a click
    // scrolls to the top. At the top, no button.
    void testNewActivitiesButton()
    {
        User *user = addUser(QStringLiteral("Alice"), QStringLiteral("cloud.example.test"));
        Q_UNUSED(user)
        QVERIFY(loadTrayWindow());
        QQuickItem *listLoader = item(QStringLiteral("activityList"));
        QTRY_VERIFY(listLoader->property("item").value<QObject *>());
        QObject *list = listLoader->property("item").value<QObject *>();
        QObject *buttonLoader = object(QStringLiteral("newActivitiesButtonLoader"));

        // Builds a notification the model counts as interactive, by giving it a link that can be
        // acted on. Each call in this test uses another id, so every one is a new notification and
        // not a repetition.
        const auto notification = [this](qint64 id) {
            ZAV::Activity activity;
            activity.type = ZAV::Activity::NotificationType;
            activity.id = id;
            activity.accountName = QStringLiteral("Alice");
            activity.subject = QStringLiteral("Call me");
            ZAV::ActivityLink link;
            link.label = QStringLiteral("Accept");
            link.verb = "POST";
            link.link = QStringLiteral("https://cloud.example.test/accept");
            activity.links.append(link);
            _activityModel->addNotificationToActivityList(activity);
        };

        notification(1);
        // The list still says it is at its top, where the new entry can be seen anyway, so no
        // button may appear.
        QVERIFY(!buttonLoader->property("active").toBool());

        // Nothing is scrolled really: setting the property is enough to make the window believe
        // that the list has left its top.
        list->setProperty("atYBeginning", false);
        notification(2);
        QTRY_VERIFY(buttonLoader->property("active").toBool());
        QQuickItem *button = item(QStringLiteral("newActivitiesButton"));
        QVERIFY(button);
        QCOMPARE(button->property("text").toString(), QStringLiteral("New activities"));
        QCOMPARE(button->width(), 150.0);
        // The button sits 5 pixels below the list's upper edge; the next comparison has its middle
        // on the middle of the list.
        QCOMPARE(button->mapToScene(QPointF(0, 0)).y(),
                 listLoader->mapToScene(QPointF(0, 0)).y() + 5);
        QCOMPARE(button->mapToScene(QPointF(button->width() / 2, 0)).x(),
                 listLoader->mapToScene(QPointF(listLoader->width() / 2, 0)).x());
        QVERIFY(clickItem(button));
        QCOMPARE(list->property("scrollToTopCalls").toInt(), 1);
        // After a click the button goes at once. The fade belongs only to the case where its time
        // runs out, which the rest of the test covers.
        QVERIFY(!buttonLoader->property("active").toBool());

        // Left alone it fades out after its time (shortened here).
        list->setProperty("atYBeginning", false);
        notification(3);
        QTRY_VERIFY(buttonLoader->property("active").toBool());
        QObject *timer = object(QStringLiteral("hideNewActivitiesButtonTimer"));
        QVERIFY(timer);
        QCOMPARE(timer->property("interval").toInt(), 5000);
        QVERIFY(timer->property("running").toBool());
        // Hovering stops the clock, leaving starts it again.
        button = item(QStringLiteral("newActivitiesButton"));
        // The button was looked up again just before, because the first one went away when its
        // loader turned inactive.
        QTest::mouseMove(_window, button->mapToScene(QPointF(10, 10)).toPoint());
        QTRY_VERIFY(!timer->property("running").toBool());
        // The button is 150 wide and centred in the list, so a point 5 pixels from the window's
        // left edge lies well outside it.
        QTest::mouseMove(_window, QPoint(5, 300));
        QTRY_VERIFY(timer->property("running").toBool());
        // The normal time of 5000 ms was checked above; now it is cut to 100 ms to keep the test
        // short. Switching the timer off and on makes it start afresh with the new interval.
        timer->setProperty("interval", 100);
        timer->setProperty("running", false);
        timer->setProperty("running", true);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY(!buttonLoader->property("active").toBool());
        // 100 ms of waiting plus 250 ms of fading. A button that vanished as soon as the timer
        // fired would be gone after about 100 ms and fail here.
        QVERIFY(clock.elapsed() >= 100 + 250);
        // Still the one call from the click: a button that goes by itself must not scroll the
        // list.
        QCOMPARE(list->property("scrollToTopCalls").toInt(), 1);
    }
};

// Makes the main function that creates the application and runs the private slots above. The moc
// file has to be included after it because the classes with Q_OBJECT are defined in this source
// file and not in a header.
QTEST_MAIN(TestTrayWindowQml)
#include "testtraywindowqml.moc"
