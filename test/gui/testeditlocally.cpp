// Edit locally against the test server in process, with real folders over temporary
// directories: the links (read, checked here, verified by the server), the choice of the
// folder, the sync of the file before it opens, the server lock and its notices, and what is
// opened (the desktop's file handler is a recorder here) or shown when something fails.
#include "accounts/accountmanager.h"
#include "desktop/systray.h"
#include "desktopaccountfixture.h"
#include "editlocally/editlocallyjob.h"
#include "editlocally/editlocallymanager.h"
#include "folderfixture.h"
#include "logging/httplogger.h"
#include "qmlstandin.h"
#include "syncjournaldb.h"
#include "testutils.h"
#include "urlrecorder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using ZAV::AccountManager;
using ZAV::EditLocallyJob;
using ZAV::EditLocallyManager;
using ZAV::Folder;

namespace {

// The tray as edit-locally sees it: the real tray with its engine, whose loading dialog is a
// stand-in that reports the name it was made with; the tray's messages as they were shown.
class RecordingTray : public QObject
{
    Q_OBJECT

public:
    // Keeps the three arguments of one messageShown signal together. The tests tell the outcomes
    // apart by icon: Critical for a failure, Warning for a refused lock, Information for a lock
    // that was taken.
    struct Notice
    {
        QString title;
        QString message;
        QSystemTrayIcon::MessageIcon icon;
    };

    // The tray is one instance for the whole process, so the recorder sets it up and has to exist
    // before a manager or job asks for a dialog. The replacement QML file, the engine and the
    // context property must all be in place by then.
    RecordingTray()
    {
        QVERIFY(_dir.isValid());
        // A plain QtObject opens no window. It reports from Component.onCompleted, so the file
        // name has to be set while the dialog is being created; a name assigned after that would
        // not be recorded.
        const QUrl dialog = writeQmlStandIn(_dir, QStringLiteral("LoadingDialog.qml"),
                                            "import QtQml\n"
                                            "QtObject { property string fileName\n"
                                            "  Component.onCompleted: "
                                            "loadingRecorder.created(fileName) }\n");
        QVERIFY(!dialog.isEmpty());
        ZAV::Systray::setQmlFileForTesting(QStringLiteral("tray/EditFileLocallyLoadingDialog.qml"),
                                           dialog);
        _engine = std::make_unique<QQmlApplicationEngine>();
        ZAV::Systray *tray = ZAV::Systray::instance();
        // Only a plain pointer is handed over; _engine keeps the ownership and deletes the engine
        // with this object.
        tray->setTrayEngine(_engine.get());
        tray->trayEngine()->rootContext()->setContextProperty(QStringLiteral("loadingRecorder"),
                                                              this);
        // Passing this as the context object ends the connection when the recorder goes. The tray
        // lives on between tests, and a later message must not append to a destroyed list.
        connect(tray, &ZAV::Systray::messageShown, this,
                [this](const QString &title, const QString &message,
                       QSystemTrayIcon::MessageIcon icon) {
                    notices.append({title, message, icon});
                });
    }
    // The dialog was made by _engine, so it is destroyed here, while the engine still exists;
    // members go only after this body has run. The empty URL then takes back the replacement file,
    // whose directory is about to be deleted.
    ~RecordingTray() override
    {
        ZAV::Systray::instance()->destroyEditFileLocallyLoadingDialog();
        ZAV::Systray::setQmlFileForTesting(QStringLiteral("tray/EditFileLocallyLoadingDialog.qml"),
                                           QUrl());
    }

    // Called from QML, which is why it has to be invokable. An empty entry stands for a dialog
    // made without a file name.
    Q_INVOKABLE void created(const QString &fileName) { loadingDialogs << fileName; }

    // Tells whether a dialog exists now, while loadingDialogs keeps the name of each one that was
    // ever created. Tests use both: the list for what was shown, this for whether it was taken
    // away at the end.
    bool dialogShown() const
    {
        return ZAV::Systray::instance()->editFileLocallyLoadingDialog() != nullptr;
    }

    // Titles stay in the order in which they were shown, so comparing the whole list checks
    // number, order and text at once.
    QStringList noticeTitles() const
    {
        QStringList titles;
        for (const auto &notice : notices)
            titles << notice.title;
        return titles;
    }

    QStringList loadingDialogs;
    QList<Notice> notices;

private:
    QTemporaryDir _dir;
    std::unique_ptr<QQmlApplicationEngine> _engine;
};

// "text / informative text" of every message box that is open, oldest first.
QStringList messageBoxes()
{
    QStringList texts;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        // Only visible boxes count, so one that is closed but not yet deleted does not turn up in
        // the next comparison.
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            texts << box->text() + QStringLiteral(" / ") + box->informativeText();
    }
    return texts;
}

// Needed between tests because messageBoxes() looks at the whole application: a box left open
// would be counted by the next test.
void closeMessageBoxes()
{
    // This list is a copy, so closing boxes inside the loop does not disturb the iteration.
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (auto *box = qobject_cast<QMessageBox *>(widget))
            box->close();
    }
    // Deferred deletions normally wait for the event loop. Sending them here deletes the boxes
    // that closing has scheduled for deletion before the rest of the cleanup goes on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The accepted shape of a token is 128 letters or digits. The rows of testLinks step just outside
// it with 127 or 129 characters, or with a "-" or "_" as the last one.
QString validToken(QChar fill = QLatin1Char('a'))
{
    return QString(128, fill);
}

// Handler of "file" URLs that cannot open anything.
class RefusingOpener : public QObject
{
    Q_OBJECT
};

} // namespace

// The tests enter at two levels. Those with links go through EditLocallyManager, which needs the
// account in AccountManager and a token; the others build an EditLocallyJob directly with the
// account state and skip the token check. Each test row gets a new fixture, folder and tray from
// init(), while the URL recorder is shared and only emptied.
class TestEditLocally : public QObject
{
    Q_OBJECT

    std::unique_ptr<FolderFixture> _f;
    // Belongs to the fixture. A test that removes the folder sets this to null so that nothing
    // uses the dead pointer.
    Folder *_folder = nullptr;
    UrlRecorder _opener;
    std::unique_ptr<RecordingTray> _tray;

    QString userId() const { return _f->account()->userIdAtHostWithPort(); }

    // An edit-locally link for the path below the user's server root.
    QUrl link(const QString &path, const QString &token) const
    {
        QUrl url(QStringLiteral("hx://open/") + userId() + QLatin1Char('/') + path);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), token);
        url.setQuery(query);
        return url;
    }

    // Runs a job to its end; false when it did not end in time.
    bool runJob(EditLocallyJob &job, QSignalSpy *errors = nullptr)
    {
        // Both spies have to exist before startSetup(), since a job may fail before control
        // returns to the event loop.
        QSignalSpy finished(&job, &EditLocallyJob::finished);
        QSignalSpy failed(&job, &EditLocallyJob::error);
        job.startSetup();
        // Either signal ends the wait. When opening fails, error comes before finished, so a
        // caller interested in finished still has to wait for it after this returns.
        const bool ended
            = QTest::qWaitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 20000);
        if (errors) {
            for (const auto &call : std::as_const(failed))
                errors->append(call);
        }
        return ended;
    }

    // Waits until the manager has opened something, shown a message box, or 20 s passed.
    void waitForOutcome()
    {
        // A failing QVERIFY returns from this helper only; the calling test goes on to its own
        // checks, which then fail as well.
        QVERIFY(QTest::qWaitFor(
            [this] { return !_opener.opened.isEmpty() || !messageBoxes().isEmpty(); }, 20000));
        // Anything that would still come.
        QTest::qWait(100);
    }

private slots:
    void initTestCase()
    {
        // QDesktopServices calls the slot "open" by name for each file URL, so no program is
        // started and the URLs can be compared afterwards.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &_opener, "open");
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void init()
    {
        // The account is connected but not added to AccountManager. Tests that go through links
        // add it themselves, and the "unknown user" row depends on its absence.
        _f = std::make_unique<FolderFixture>();
        QVERIFY(_f->connectAccount());
        _f->folderMan().runScheduled = true;
        _folder = _f->addFolder(_f->definition(QStringLiteral("files"), QStringLiteral("files")));
        _tray = std::make_unique<RecordingTray>();
        _opener.opened.clear();
        // The files are put on the server and no run is made here, so they are still missing
        // locally. Tests that need a filled journal call runFolder() first.
        _f->remote().mkdir(QStringLiteral("Documents"));
        _f->remote().insertFile(QStringLiteral("Documents/report.odt"), "report");
        _f->remote().insertFile(QStringLiteral("notes.txt"), "notes");
        // Comes last, so that the requests made while connecting are not counted by the tests.
        _f->handler().clearRequestLog();
    }

    // The order matters: boxes and accounts go first, then the event loop gets a moment to delete
    // released jobs while the tray and the folder still exist, and only then are those two taken
    // down.
    void cleanup()
    {
        closeMessageBoxes();
        removeAllAccounts();
        // Jobs the manager released go with the event loop.
        QTest::qWait(20);
        _tray.reset();
        _folder = nullptr;
        _f.reset();
    }

    void testParseUrl_data()
    {
        // The last three columns are what the parser should return. An empty and a null string
        // compare equal, so QString() stands for either.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("relPath");
        QTest::addColumn<QString>("token");
        QTest::newRow("plain") << QStringLiteral(
            "hx://open/bob@cloud.test/Documents/a.odt?token=t1")
                               << QStringLiteral("bob@cloud.test")
                               << QStringLiteral("Documents/a.odt") << QStringLiteral("t1");
        // Empty segments are dropped wherever they occur: before the user, between folders and
        // after the file name. "Documents///a.odt/" becomes "Documents/a.odt".
        QTest::newRow("doubled and trailing slashes")
            << QStringLiteral("hx://open//bob@cloud.test//Documents///a.odt/?token=t1")
            << QStringLiteral("bob@cloud.test") << QStringLiteral("Documents/a.odt")
            << QStringLiteral("t1");
        // The port stays part of the user id, and the path is decoded as UTF-8: the three bytes E2
        // 82 AC become the one character "€".
        QTest::newRow("escapes decoded")
            << QStringLiteral("hx://open/bob@cloud.test:8080/My%20Files/%E2%82%AC.txt?token=t2")
            << QStringLiteral("bob@cloud.test:8080") << QStringLiteral("My Files/€.txt")
            << QStringLiteral("t2");
        // Without a path the link names no file, so the result is empty as a whole, even though
        // user and token were given.
        QTest::newRow("user only") << QStringLiteral("hx://open/bob@cloud.test?token=t1")
                                   << QString() << QString() << QString();
        // A missing token does not empty the other fields. The parser only splits the link; a bad
        // token is turned down later, as the rows of testLinks show.
        QTest::newRow("no token") << QStringLiteral("hx://open/bob@cloud.test/a.odt")
                                  << QStringLiteral("bob@cloud.test") << QStringLiteral("a.odt")
                                  << QString();
        QTest::newRow("empty token")
            << QStringLiteral("hx://open/bob@cloud.test/a.odt?token=")
            << QStringLiteral("bob@cloud.test") << QStringLiteral("a.odt") << QString();
    }

    void testParseUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, userId);
        QFETCH(QString, relPath);
        QFETCH(QString, token);
        const auto data = EditLocallyManager::parseEditLocallyUrl(QUrl(url));
        QCOMPARE(data.userId, userId);
        QCOMPARE(data.relPath, relPath);
        QCOMPARE(data.token, token);
    }

    // A link from the web interface, all the way: the server's check, then the file opened, or
    // the one message that the request could not be validated.
    void testLinks_data()
    {
        // "path" is written as it stands in the link, so it may hold escapes. "checks" is the
        // number of times the server is asked: 0 means the request was turned down on this side, 1
        // that the server decided. An empty "opened" means that the request must fail.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("issued");
        QTest::addColumn<bool>("knownUser");
        QTest::addColumn<int>("checks");
        QTest::addColumn<QString>("opened");

        const QString good = validToken();
        QTest::newRow("valid") << QStringLiteral("Documents/report.odt") << good << true << true
                               << 1 << QStringLiteral("Documents/report.odt");
        QTest::newRow("file in the root") << QStringLiteral("notes.txt") << good << true << true
                                          << 1 << QStringLiteral("notes.txt");
        QTest::newRow("user id only") << QString() << good << true << true << 0 << QString();
        // In the rows with a malformed token the server has still issued a good one for the file.
        // Only the shape of the token that is sent can therefore be the reason for the failure,
        // and 0 checks shows that it never left the client.
        QTest::newRow("token of 127")
            << QStringLiteral("Documents/report.odt") << QString(127, QLatin1Char('a')) << true
            << true << 0 << QString();
        QTest::newRow("token of 129")
            << QStringLiteral("Documents/report.odt") << QString(129, QLatin1Char('a')) << true
            << true << 0 << QString();
        QTest::newRow("token with -")
            << QStringLiteral("Documents/report.odt")
            << QString(127, QLatin1Char('a')) + QLatin1Char('-') << true << true << 0 << QString();
        QTest::newRow("token with _")
            << QStringLiteral("Documents/report.odt")
            << QString(127, QLatin1Char('a')) + QLatin1Char('_') << true << true << 0 << QString();
        QTest::newRow("no token") << QStringLiteral("Documents/report.odt") << QString() << true
                                  << true << 0 << QString();
        QTest::newRow("dot segment")
            << QStringLiteral("Documents/./report.odt") << good << true << true << 0 << QString();
        QTest::newRow("dot-dot segment")
            << QStringLiteral("Documents/../notes.txt") << good << true << true << 0 << QString();
        QTest::newRow("encoded dot-dot") << QStringLiteral("Documents/%2E%2E/notes.txt") << good
                                         << true << true << 0 << QString();
        QTest::newRow("backslash")
            << QStringLiteral("Documents%5Creport.odt") << good << true << true << 0 << QString();
        QTest::newRow("unknown user")
            << QStringLiteral("Documents/report.odt") << good << true << false << 0 << QString();
        // The one failing row with a check: the token has the right shape, so only the server can
        // tell that it never issued it.
        QTest::newRow("token not issued")
            << QStringLiteral("Documents/report.odt") << good << false << true << 1 << QString();
    }

    void testLinks()
    {
        QFETCH(QString, path);
        QFETCH(QString, token);
        QFETCH(bool, issued);
        QFETCH(bool, knownUser);
        QFETCH(int, checks);
        QFETCH(QString, opened);

        if (knownUser)
            AccountManager::instance()->addAccountState(_f->accountStatePtr());
        QString sent = token;
        // A token is issued in the malformed rows too, but it replaces the sent one only where the
        // row holds the placeholder from validToken(). The path is decoded first because the
        // server knows the file by its real name.
        if (issued && !token.isEmpty()) {
            // The server's own token for the file (the request path is what it checks).
            const QString issuedToken = _f->handler().editLocally().issueToken(
                _f->handler().defaultUser(), QUrl::fromPercentEncoding(path.toUtf8()));
            if (token == validToken())
                sent = issuedToken;
        }
        QUrl url = path.isEmpty()
            ? QUrl(QStringLiteral("hx://open/") + userId())
            : QUrl(QStringLiteral("hx://open/") + userId() + QLatin1Char('/') + path);
        // This row leaves out the query altogether. The other rows carry a token item in the
        // query.
        if (QTest::currentDataTag() != QLatin1String("no token")) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("token"), sent);
            url.setQuery(query);
        }

        // The dialog is checked directly after this call, before the event loop runs again.
        // value(0) gives an empty string for an empty list as well, so rows in which no dialog was
        // made pass that comparison too.
        EditLocallyManager::instance()->handleRequest(url);
        // The loading dialog without a file name while the server checks.
        QCOMPARE(_tray->loadingDialogs.value(0), QString());
        waitForOutcome();

        const auto serverChecks = _f->handler().editLocally().checks();
        QCOMPARE(serverChecks.size(), checks);
        if (opened.isEmpty()) {
            QCOMPARE(_opener.opened, QList<QUrl>());
            QCOMPARE(messageBoxes(),
                     QStringList(QStringLiteral("Could not validate the request to open a file "
                                                "from server. / Please try again.")));
            // One box and one tray message for each failed request; a second notice would mean
            // that the failure was reported twice.
            QCOMPARE(_tray->notices.size(), 1);
            QCOMPARE(_tray->notices.first().icon, QSystemTrayIcon::Critical);
        } else {
            QCOMPARE(messageBoxes(), QStringList());
            // The recorded URL is compared with path() and the relative path joined directly,
            // which relies on path() ending in a slash.
            QCOMPARE(_opener.opened, QList<QUrl>({QUrl::fromLocalFile(_folder->path() + opened)}));
            // Synced before it opens.
            QCOMPARE(TestUtils::readFile(_folder->path() + opened),
                     _f->remote().find(opened)->content);
            // The path item goes on the wire as encoded once: "/" as %2F.
            QCOMPARE(serverChecks.first().rawPath,
                     QByteArray("/") + QUrl::toPercentEncoding(opened));
            QCOMPARE(serverChecks.first().status, 200);
            // The token is the last segment of the request's path. For "Documents/report.odt" the
            // checked file path arrives as "/Documents%2Freport.odt".
            const auto posts = _f->handler().requests("POST");
            QCOMPARE(posts.size(), 1);
            QVERIFY(posts.first().path.endsWith(QStringLiteral("/openlocaleditor/") + sent));
            QCOMPARE(posts.first().header("OCS-APIREQUEST"), QByteArray("true"));
        }
        QVERIFY(!_tray->dialogShown());
    }

    // The same link again while its check runs: one job; while its job runs: checked again,
    // but still one job.
    void testSameLinkTwice()
    {
        AccountManager::instance()->addAccountState(_f->accountStatePtr());
        const QString token = _f->handler().editLocally().issueToken(
            _f->handler().defaultUser(), QStringLiteral("Documents/report.odt"));
        const QUrl url = link(QStringLiteral("Documents/report.odt"), token);
        // The second call comes before the event loop has run, so the answer to the first check
        // cannot have been handled yet.
        EditLocallyManager::instance()->handleRequest(url);
        EditLocallyManager::instance()->handleRequest(url);
        waitForOutcome();
        // Both calls lead to a check of their own, and the second may end after the file has
        // opened, hence the wait. The recorder must still hold a single URL.
        QTRY_COMPARE(_f->handler().editLocally().checks().size(), 2);
        QCOMPARE(_opener.opened.size(), 1);
        QCOMPARE(messageBoxes(), QStringList());
    }

    // Several failures in a row: one box each.
    void testFailuresEachShown()
    {
        // The link names a user but no file, so it fails without asking the server. The boxes are
        // counted without running the event loop, so each call has to show its box before it
        // returns and must not block until the box is closed.
        for (int i = 0; i < 3; ++i)
            EditLocallyManager::instance()->handleRequest(QUrl(QStringLiteral("hx://open/x")));
        QCOMPARE(messageBoxes().size(), 3);
    }

    void testFolderForServerPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("in the root") << QStringLiteral("x.txt") << QStringLiteral("all");
        // "Doc" is the beginning of "Documents" as text but not as a folder. A comparison without
        // the slash would choose "doc", which comes before "documents".
        QTest::newRow("a folder's name is a prefix of the path's")
            << QStringLiteral("Documents/x.txt") << QStringLiteral("documents");
        QTest::newRow("short folder") << QStringLiteral("Doc/x.txt") << QStringLiteral("doc");
        QTest::newRow("below the root of a folder")
            << QStringLiteral("Team/x.txt") << QStringLiteral("team");
        // "all" excludes "Team/" and "team" excludes "private/", so no folder is left for this
        // path.
        QTest::newRow("excluded in a folder below the root")
            << QStringLiteral("Team/private/x.txt") << QString();
        // The excluded entry is "private/" with its slash, and "privateer/x.txt" does not begin
        // with that.
        QTest::newRow("an excluded name is a prefix of the path's")
            << QStringLiteral("Team/privateer/x.txt") << QStringLiteral("team");
        QTest::newRow("empty") << QString() << QString();
    }

    void testFolderForServerPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);

        // In alias order: "all" (the whole server side) comes first, except for what it
        // excludes; the others cover a server folder each.
        _f->removeFolder(_folder);
        _folder = nullptr;
        // The folder from init() was removed above because it covers the server's root as well and
        // would compete with this one.
        Folder *all = _f->addFolder(_f->definition(QStringLiteral("all"), QStringLiteral("all")));
        _f->addFolder(
            _f->definition(QStringLiteral("doc"), QStringLiteral("doc"), QStringLiteral("/Doc")));
        Folder *team = _f->addFolder(_f->definition(QStringLiteral("team"), QStringLiteral("team"),
                                                    QStringLiteral("/Team")));
        _f->addFolder(_f->definition(QStringLiteral("documents"), QStringLiteral("documents"),
                                     QStringLiteral("/Documents")));
        QVERIFY(all->journalDb()->setSelectiveSyncList(
            ZAV::SyncJournalDb::SelectiveSyncBlockList,
            {QStringLiteral("Doc/"), QStringLiteral("Documents/"), QStringLiteral("Team/")}));
        // Entries are relative to the folder's own server path: "private/" here means
        // "/Team/private/" on the server.
        QVERIFY(team->journalDb()->setSelectiveSyncList(ZAV::SyncJournalDb::SelectiveSyncBlockList,
                                                        {QStringLiteral("private/")}));

        // Gives null when no folder covers the path. The second call repeats the path with another
        // user's id, which must never match a folder of this account.
        Folder *found = EditLocallyJob::folderForServerPath(path, userId());
        QCOMPARE(found ? found->alias() : QString(), folder);
        QCOMPARE(EditLocallyJob::folderForServerPath(path, QStringLiteral("other@tavrel.test")),
                 nullptr);
    }

    void testRemainingLockMinutes_data()
    {
        QTest::addColumn<qint64>("lockAgo");
        QTest::addColumn<qint64>("timeout");
        QTest::addColumn<int>("minutes");
        // 1800 seconds are exactly 30 minutes, and one second later only 29 whole ones are left.
        // The expected values take that second into account, and the test accepts one minute more
        // or less.
        QTest::newRow("fresh") << qint64(0) << qint64(1800) << 29;
        QTest::newRow("half gone") << qint64(900) << qint64(1800) << 14;
        QTest::newRow("run out") << qint64(1800) << qint64(1800) << 0;
        // 1800 - 7200 is negative; the result has to stop at 0 and not become -90 minutes.
        QTest::newRow("long gone") << qint64(7200) << qint64(1800) << 0;
    }

    void testRemainingLockMinutes()
    {
        QFETCH(qint64, lockAgo);
        QFETCH(qint64, timeout);
        QFETCH(int, minutes);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // A second may pass between here and there.
        QVERIFY(qAbs(EditLocallyJob::remainingLockMinutes(now - lockAgo, timeout) - minutes) <= 1);
        // The tolerance above would let 1 or -1 pass, so for locks that have run out the 0 is
        // checked exactly.
        if (minutes == 0)
            QCOMPARE(EditLocallyJob::remainingLockMinutes(now - lockAgo, timeout), 0);
    }

    // A file below the folder's root whose journal is in step with the server: no sync before
    // it opens; with locks offered, the lock goes out at once and its notice tells how long.
    void testLockedBeforeOpening()
    {
        // This run downloads the files and fills the journal. The log is cleared and the spy made
        // only afterwards, so that neither counts this run.
        QVERIFY(FolderFixture::runFolder(_folder));
        _f->handler().clearRequestLog();
        QSignalSpy runs(_folder, &Folder::syncFinished);

        EditLocallyJob job(_f->accountStatePtr(), QStringLiteral("Documents/report.odt"));
        QVERIFY(runJob(job));
        QCOMPARE(_opener.opened,
                 QList<QUrl>({QUrl::fromLocalFile(_folder->path()
                                                  + QStringLiteral("Documents/report.odt"))}));
        QCOMPARE(_f->handler().requests("LOCK").size(), 1);
        // No GET shows that the file was opened as it lay on disk and not fetched again.
        QCOMPARE(_f->handler().requests("GET").size(), 0);
        QVERIFY(_f->remote().find(QStringLiteral("Documents/report.odt"))->lock.locked);
        QCOMPARE(_tray->noticeTitles(), QStringList(QStringLiteral("File report.odt now locked.")));
        QVERIFY(_tray->notices.first().message.startsWith(QStringLiteral("Lock will last for ")));
        QCOMPARE(_tray->notices.first().icon, QSystemTrayIcon::Information);
        // Only the run that brought the lock.
        QTRY_COMPARE_WITH_TIMEOUT(runs.size(), 1, TestUtils::syncRunWaitMs());
        // Built directly and not through the manager, the job makes only its own dialog, with the
        // bare file name and no folder.
        QCOMPARE(_tray->loadingDialogs, QStringList(QStringLiteral("report.odt")));
        QVERIFY(!_tray->dialogShown());
    }

    void testLockOutcomes_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("lockRequests");
        QTest::newRow("no locks offered") << QStringLiteral("no locking") << QString() << 0;
        QTest::newRow("lock refused")
            << QStringLiteral("refused") << QStringLiteral("File report.odt could not be locked.")
            << 1;
        QTest::newRow("locked already")
            << QStringLiteral("locked") << QStringLiteral("File report.odt already locked.") << 0;
    }

    void testLockOutcomes()
    {
        QFETCH(QString, situation);
        QFETCH(QString, notice);
        QFETCH(int, lockRequests);

        QVERIFY(FolderFixture::runFolder(_folder));
        if (situation == QLatin1String("no locking")) {
            QJsonObject capabilities = _f->handler().capabilities();
            // QJsonObject has value semantics: this is a copy, so the changed object has to be
            // inserted again below.
            QJsonObject files = capabilities.value(QStringLiteral("files")).toObject();
            files.remove(QStringLiteral("locking"));
            capabilities.insert(QStringLiteral("files"), files);
            _f->handler().setCapabilities(capabilities);
            // The client keeps the capabilities it read when connecting; without this it would
            // still take locks to be on offer.
            _f->refreshCapabilities();
        } else if (situation == QLatin1String("refused")) {
            _f->handler().injectError(
                "LOCK", _f->handler().davPath(QStringLiteral("Documents/report.odt")), 423);
        } else {
            // Here the lock is known from the journal alone. The job must find it there and send
            // no LOCK request.
            ZAV::SyncJournalFileRecord record;
            QVERIFY(_folder->journalDb()->getFileRecord(QStringLiteral("Documents/report.odt"),
                                                        &record));
            record._lockstate._locked = true;
            record._lockstate._lockOwnerType = 2;
            record._lockstate._lockTime = QDateTime::currentSecsSinceEpoch() - 60;
            // Of 630 seconds 60 are gone, which leaves 570, or nine and a half minutes, shown as
            // 9. The extra 30 seconds keep the result at 9 while the test takes its time.
            record._lockstate._lockTimeout = 600 + 30;
            QVERIFY(_folder->journalDb()->setFileRecord(record));
        }
        _f->handler().clearRequestLog();

        EditLocallyJob job(_f->accountStatePtr(), QStringLiteral("Documents/report.odt"));
        QVERIFY(runJob(job));
        // Opened in every case.
        QCOMPARE(_opener.opened.size(), 1);
        QCOMPARE(_f->handler().requests("LOCK").size(), lockRequests);
        QCOMPARE(_tray->noticeTitles(), notice.isEmpty() ? QStringList() : QStringList(notice));
        if (situation == QLatin1String("refused"))
            QCOMPARE(_tray->notices.first().icon, QSystemTrayIcon::Warning);
        if (situation == QLatin1String("locked")) {
            QCOMPARE(_tray->notices.first().message,
                     QStringLiteral("Lock will last for 9 minutes. You can also unlock this file "
                                    "manually once you are finished editing."));
        }
    }

    // A file the folder does not have yet: the run limited to it brings it, then it opens.
    void testSyncedBeforeOpening_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("in the folder root") << QStringLiteral("notes.txt");
        QTest::newRow("parent new to the journal") << QStringLiteral("Documents/report.odt");
    }

    void testSyncedBeforeOpening()
    {
        QFETCH(QString, path);
        // A file that a full run would bring along. Its absence afterwards shows that the run was
        // limited to the requested path.
        _f->remote().insertFile(QStringLiteral("other.txt"), "not asked for");
        EditLocallyJob job(_f->accountStatePtr(), path);
        QVERIFY(runJob(job));
        QCOMPARE(_opener.opened, QList<QUrl>({QUrl::fromLocalFile(_folder->path() + path)}));
        QCOMPARE(TestUtils::readFile(_folder->path() + path), _f->remote().find(path)->content);
        // Only the file itself was fetched.
        QVERIFY(!QFileInfo::exists(_folder->path() + QStringLiteral("other.txt")));
        // A file in the root needs no listing of its parent.
        const auto listings = _f->handler().requests(
            "PROPFIND", _f->handler().davPath(QStringLiteral("Documents")));
        QCOMPARE(listings.isEmpty(), !path.contains(QLatin1Char('/')));
    }

    // The folder runs when the request comes: the run ends first, the file syncs and opens,
    // then the folder runs again.
    void testBusyFolder()
    {
        QVERIFY(FolderFixture::runFolder(_folder));
        _f->remote().insertFile(QStringLiteral("Documents/big.bin"), 4 * 1024 * 1024, 'b');
        // Holds back the answer for the large file, so that the folder is still in its run when
        // the job starts.
        const int slow = _f->handler().injectDelay(
            "GET", _f->handler().davPath(QStringLiteral("Documents/big.bin")), 3000);
        _folder->startSync();
        QTRY_VERIFY(_folder->isBusy());
        // Made once the folder is busy, so the end of that first run is counted as well.
        QSignalSpy runs(_folder, &Folder::syncFinished);

        EditLocallyJob job(_f->accountStatePtr(), QStringLiteral("Documents/report.odt"));
        QVERIFY(runJob(job));
        QCOMPARE(_opener.opened.size(), 1);
        // The folder's own later run has to fetch the large file again; with the delay still in
        // place it would be held up too.
        _f->handler().removeInjection(slow);
        // The ended run, the run limited to the file; then the folder's own again.
        QTRY_VERIFY2_WITH_TIMEOUT(runs.size() >= 3, qPrintable(QString::number(runs.size())),
                                  3 * TestUtils::syncRunWaitMs());
    }

    void testFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("shown");
        // The expected texts have the form of messageBoxes(): the box's text, " / ", then its
        // informative text, which here is the requested path.
        const QString excluded = QStringLiteral("Could not find a file for local editing. Make "
                                                "sure it is not excluded via selective sync. / ");
        QTest::newRow("no folder")
            << QStringLiteral("Documents/report.odt") << QStringLiteral("no folder")
            << excluded + QStringLiteral("Documents/report.odt");
        QTest::newRow("excluded") << QStringLiteral("Documents/report.odt")
                                  << QStringLiteral("excluded")
                                  << excluded + QStringLiteral("Documents/report.odt");
        QTest::newRow("parent not on the server")
            << QStringLiteral("Gone/report.odt") << QString()
            << QStringLiteral("Could not find a remote file info for local editing. Make sure its "
                              "path is valid. / Gone/report.odt");
        // The parent exists and the answer has status 207, so only reading the body can fail. It
        // has to end in the same message as a missing parent.
        QTest::newRow("listing not XML")
            << QStringLiteral("Documents/report.odt") << QStringLiteral("not xml")
            << QStringLiteral("Could not find a remote file info for local editing. Make sure its "
                              "path is valid. / Documents/report.odt");
        QTest::newRow("cannot open")
            << QStringLiteral("Documents/report.odt") << QStringLiteral("cannot open")
            << QStringLiteral("Could not open report.odt / Please try "
                              "again.");
    }

    void testFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, situation);
        QFETCH(QString, shown);

        RefusingOpener refusing;
        if (situation == QLatin1String("no folder")) {
            _f->removeFolder(_folder);
            _folder = nullptr;
        } else if (situation == QLatin1String("excluded")) {
            QVERIFY(_folder->journalDb()->setSelectiveSyncList(
                ZAV::SyncJournalDb::SelectiveSyncBlockList, {QStringLiteral("Documents/")}));
        } else if (situation == QLatin1String("not xml")) {
            _f->handler().injectError("PROPFIND",
                                      _f->handler().davPath(QStringLiteral("Documents")), 207,
                                      "<html>maintenance</html>", {{"Content-Type", "text/html"}});
        } else if (situation == QLatin1String("cannot open")) {
            // A handler without the slot: the desktop cannot open the file.
            QDesktopServices::setUrlHandler(QStringLiteral("file"), &refusing, "open");
        }

        EditLocallyJob job(_f->accountStatePtr(), path);
        // These spies are separate from the ones inside runJob(), which are gone when it returns;
        // finished may come only after that.
        QSignalSpy finished(&job, &EditLocallyJob::finished);
        QSignalSpy errors(&job, &EditLocallyJob::error);
        QVERIFY(runJob(job));
        // Done before the comparisons, because a failing one leaves the function at once and
        // "refusing" is destroyed with it.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &_opener, "open");

        QCOMPARE(messageBoxes(), QStringList(shown));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().at(0).toString() + QStringLiteral(" / ")
                     + errors.first().at(1).toString(),
                 shown);
        // The failure's notice comes last (after the lock's, when the file got that far).
        QCOMPARE(_tray->notices.constLast().icon, QSystemTrayIcon::Critical);
        QCOMPARE(_tray->notices.constLast().title, errors.first().at(0).toString());
        QVERIFY(!_tray->dialogShown());
        QCOMPARE(_opener.opened, QList<QUrl>());
        // A failed open still ends the job, after its error; the other failures never do.
        const int ends = situation == QLatin1String("cannot open") ? 1 : 0;
        // finished follows the error here, and runJob() has already returned on the error.
        if (ends)
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), ends, TestUtils::roundTripWaitMs());
        // Gives a stray finished signal time to arrive, so the exact count below also catches one
        // too many.
        QTest::qWait(50);
        QCOMPARE(finished.size(), ends);
    }

    // The token travels in the request's path; the log gets the request without it.
    void testTokenNotLogged()
    {
        // A run of 128 "Z" appears nowhere else in the line, so finding it afterwards can only
        // mean that the token was left in.
        const QString token = validToken(QLatin1Char('Z'));
        // One arg() call fills in both "%1" because it replaces every occurrence of the lowest
        // numbered marker. "%2F" stays as it is; a second arg() would take its "%2" for a marker.
        // The token ends once at a quote and once at a "?", as in the two forms of log line.
        const QString line = ZAV::HttpLogger::redactPathSecrets(
            QStringLiteral("SimpleApiJob created for \"http://tavrel.test\" + "
                           "\"/ocs/v2.php/apps/files/api/v1/openlocaleditor/%1\" and "
                           "http://tavrel.test/ocs/v2.php/apps/files/api/v1/openlocaleditor/%1?"
                           "path=%2FDocuments")
                .arg(token));
        QVERIFY(!line.contains(token));
        QCOMPARE(line.count(QStringLiteral("openlocaleditor/[redacted]")), 2);
        // Only the token is cut out; the query behind it has to stay readable in the log.
        QVERIFY(line.contains(QStringLiteral("?path=%2FDocuments")));
    }
};

// The tests use QMessageBox and QApplication::topLevelWidgets(), so a QApplication is needed,
// which this macro creates when the test is built with Qt Widgets. The include below is required
// because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestEditLocally)
#include "testeditlocally.moc"
