// What the user does with the rows of the tray's activity list, on real folders over temporary
// directories with their real journals and the real folder manager: a click opens the file, the
// link or the dialog of the row's problem; actions open links, change the selective-sync lists,
// retry uploads or become notification requests; requests and replies find their row by its
// identity. Browsers and file handlers are recorders.
#include "desktopaccountfixture.h"
#include "filedialogs/caseclashfilenamedialog.h"
#include "filedialogs/conflictdialog.h"
#include "filedialogs/conflictsolver.h"
#include "filedialogs/invalidfilenamedialog.h"
#include "folderfixture.h"
#include "folders/folderman.h"
#include "syncjournaldb.h"
#include "testutils.h"
#include "tray/activitylistmodel.h"
#include "tray/notificationconfirmjob.h"
#include "tray/servernotificationhandler.h"
#include "urlrecorder.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;

namespace {

// Carries the marker that makes a file name a conflict copy. testConflictDialog() expects the name
// without the bracketed part, report.txt in the same directory, as the file it belongs to, so
// tests that open the dialog create both files.
const QString conflictCopy = QStringLiteral("report (conflicted copy 2024-05-01 101010).txt");

// The list with the rows a test needs put in directly, as the tray user and the list itself add
// them.
class ActionsModel : public ActivityListModel
{
public:
    using ActivityListModel::ActivityListModel;
    // Tests address rows by number and count on the order given here: after addRows({other, row})
    // the second entry is row 1.
    void addRows(const ActivityList &rows) { addEntriesToActivityList(rows); }

protected:
    // No server pages here: the rows are the test's.
    void startFetchJob() override { }
};

// T is matched with qobject_cast, so openDialogs<QDialog>() finds dialogs of every kind and a
// narrower T only its own. Hidden dialogs are left out, which keeps a closed one that still waits
// for its deletion from being counted. The pointers are borrowed and dangle once their dialog is
// deleted.
template<typename T>
QList<T *> openDialogs()
{
    QList<T *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible())
            found.append(dialog);
    }
    return found;
}

// Asks each top-level dialog to close, then delivers the pending deletions, so that dialogs which
// delete themselves on closing are gone when this returns. cleanup() needs that before it takes
// the folder away.
void closeAllDialogs()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(widget))
            widget->close();
    }
    // deleteLater() only posts an event, which normally waits for an event loop. The null receiver
    // means the deletions of all objects are delivered, not just those of one dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The label is merely the verb again, as the tests tell actions apart by verb and position.
// Without a link the action suits the folder notice, whose actions work on the row's own path.
ActivityLink action(const QByteArray &verb, const QString &link = {})
{
    ActivityLink result;
    result.label = QString::fromLatin1(verb);
    result.verb = verb;
    result.link = link;
    return result;
}

} // namespace

// Drives the list through its public slots and watches what comes out: the URL recorders, the
// visible dialogs, the notification request signal, the folder's journal and the schedule queue.
// The server and its account live for the whole run, while folders and folder manager are built
// anew for each test function and each of its data rows. Recorders are shared between tests and so
// are emptied in init().
class TestActivityListActions : public QObject
{
    Q_OBJECT

    // The temporary folders and the configuration; the account is one of the account manager,
    // as the list knows its rows' accounts from there.
    std::unique_ptr<FolderFixture> _f;
    // Made once in initTestCase() and kept to the end, unlike the fixture and the folder manager.
    std::unique_ptr<DesktopAccountServer> _server;
    // Holds a reference to the account's state, so cleanupTestCase() lets go of it before the
    // accounts are removed.
    AccountStatePtr _state;
    std::unique_ptr<FolderMan> _folderMan;
    // Borrowed from the folder manager: valid from init() until cleanup(), which nulls it before
    // the manager is destroyed.
    Folder *_folder = nullptr;
    // Web links and local files go to separate recorders, so a test can tell which of the two a
    // click opened.
    UrlRecorder _browser;
    UrlRecorder _files;
    // The widgets the list asked to raise, in order. A replaced dialog stays in here after its
    // deletion, so entries are for comparing and counting, not for use.
    QList<QWidget *> _broughtToFront;

    // Adds no separator: the folder's path has to end in a slash, so that "docs/a.txt" lands
    // inside the folder.
    QString local(const QString &relative = {}) const { return _folder->path() + relative; }
    // Rows name their account by this string, and a notification request hands the same string
    // back as its first argument.
    QString accountName() const { return _state->account()->displayName(); }

    // A row the client makes for a synchronised file of the folder.
    Activity fileRow(const QString &path, SyncFileItem::Status status, qint64 id) const
    {
        // The path is relative to the folder and the alias names that folder; together they give
        // the local file. The message repeats the path, which the name clash test replaces with
        // the path of the clashing copy.
        Activity row;
        row.type = Activity::SyncFileItemType;
        row.id = id;
        row.objectType = QStringLiteral("files");
        row.syncItemStatus = status;
        row.filePath = path;
        row.message = path;
        row.folderAlias = _folder->alias();
        row.accountName = accountName();
        row.link = _state->account()->url();
        row.dateTime = QDateTime::currentDateTime();
        return row;
    }

    // A notification row as the server's notifications make them.
    Activity serverNotification(qint64 id, const QList<ActivityLink> &links = {}) const
    {
        // There is no folder alias and no file path here: a server row is not tied to a local
        // folder unless a test adds that. The id ends up in the URL of a dismissal.
        Activity row;
        row.type = Activity::NotificationType;
        row.id = id;
        row.accountName = accountName();
        row.subject = QStringLiteral("Notification %1").arg(id);
        row.links = links;
        row.dateTime = QDateTime::currentDateTime();
        return row;
    }

    // The folder code's notice about a big folder, with its two client actions.
    Activity bigFolderNotice(const QString &folderPath) const
    {
        // The links come in a fixed order, WHITELIST_FOLDER at 0 and BLACKLIST_FOLDER at 1.
        // testActions() clears them to put its own verb at index 1.
        Activity row
            = serverNotification(99, {action("WHITELIST_FOLDER"), action("BLACKLIST_FOLDER")});
        // The alias marks the notice as one of the client's own folders. A server row with the
        // same verbs and a path, but without an alias, is expected to be refused in testActions().
        row.folderAlias = _folder->alias();
        row.filePath = folderPath;
        return row;
    }

    // A failed read gives a marker entry instead of an empty list. Many cases expect an empty
    // list, and without the marker they would pass when the journal could not be read at all.
    QStringList selectiveSyncList(SyncJournalDb::SelectiveSyncListType type)
    {
        bool ok = false;
        const QStringList list = _folder->journalDb()->getSelectiveSyncList(type, &ok);
        return ok ? list : QStringList{QStringLiteral("<unreadable>")};
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy keeps signal arguments as QVariant, so Activity must be a known metatype
        // before a spy can record it and value<Activity>() can return it.
        qRegisterMetaType<Activity>();
        // Handlers are set for the whole process and per scheme. From here on
        // QDesktopServices::openUrl() calls the recorder's slot "open", found by name, instead of
        // starting a browser or file handler.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &_files, "open");
        // The callback is static and captures this object, so cleanupTestCase() replaces it with
        // an empty one before the object goes.
        ActivityListModel::setBringToFront(
            [this](QWidget *widget) { _broughtToFront.append(widget); });

        _server = std::make_unique<DesktopAccountServer>();
        // The capabilities are merged before addAccount(), so they are in place when the account
        // connects and asks for them.
        _server->handler().mergeCapabilities(QJsonObject{
            {QStringLiteral("notifications"),
             QJsonObject{{QStringLiteral("ocs-endpoints"), QJsonArray{"list", "delete"}}}}});
        _state = _server->addAccount();
        // A failure here makes QtTest skip the test functions, none of which could work without a
        // connected account.
        QVERIFY(waitForState(_state, AccountState::Connected));
    }

    void cleanupTestCase()
    {
        // The order matters: first the test's own reference, which would otherwise hold the state,
        // then the accounts, then the server they talk to, and last the wait for whatever still
        // has to go.
        _state.reset();
        removeAllAccounts();
        _server.reset();
        waitForAccountsMadeToGo();
        ActivityListModel::setBringToFront({});
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void init()
    {
        // The fixture comes first because it supplies the configuration and the temporary
        // directories that the folder manager and the folder definition build on. QtTest calls
        // init() before each data row, so journals start empty every time.
        _f = std::make_unique<FolderFixture>();
        _folderMan = std::make_unique<FolderMan>();
        _folder = _folderMan->addFolder(
            _state.data(), _f->definition(QStringLiteral("files"), QStringLiteral("files")));
        // When the folder cannot be added the test function is not run, so the tests may use
        // _folder without checking it.
        QVERIFY(_folder);
        // The tests compare the recorded lists as a whole, so anything left from an earlier data
        // row would make them fail.
        _browser.opened.clear();
        _files.opened.clear();
        _broughtToFront.clear();
    }

    void cleanup()
    {
        // Takes down in the reverse order of init(). Dialogs go first, as they were opened for
        // files and records of the folder. This also runs after a failed test, so its dialogs do
        // not show up in the next one's count.
        closeAllDialogs();
        _folder = nullptr;
        _folderMan.reset();
        _f.reset();
    }

    // A click on a row without a problem opens its local file when it has one inside a folder,
    // else its link, and only a web link.
    void testDefaultAction_data()
    {
        // The kind decides how the row is built: "file" gives a row of the client with a folder
        // alias, "server" and "more" give rows without one, of different types.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("openedFile"); // below the folder, "" for none
        QTest::addColumn<QString>("openedLink"); // "" for none

        QTest::newRow("synced file") << "file"
                                     << "docs/a.txt"
                                     << ""
                                     << "docs/a.txt"
                                     << "";
        // The path starts with a slash and the row has no alias, so the file has to be found among
        // the account's folders. As docs/a.txt exists there, it wins over the link.
        QTest::newRow("server activity of a local file") << "server"
                                                         << "/docs/a.txt"
                                                         << "https://cloud.test/f/1"
                                                         << "docs/a.txt"
                                                         << "";
        // docs/gone.txt is never written, so there is no local file to open and the click falls
        // back to the link.
        QTest::newRow("server activity without local file") << "server"
                                                            << "/docs/gone.txt"
                                                            << "https://cloud.test/f/2"
                                                            << ""
                                                            << "https://cloud.test/f/2";
        // The test writes an outside.txt beside the folder, so the fallback to the link comes from
        // the path leaving the folder and not from a missing file.
        QTest::newRow("server path leaving the folder") << "server"
                                                        << "/../outside.txt"
                                                        << "https://cloud.test/f/3"
                                                        << ""
                                                        << "https://cloud.test/f/3";
        // A file URL as the link must reach neither recorder. It is the one case here that expects
        // a warning.
        QTest::newRow("server activity with a link that is no web link") << "server"
                                                                         << ""
                                                                         << "file:///etc/passwd"
                                                                         << ""
                                                                         << "";
        // With neither path nor link the click does nothing and no warning is expected, unlike the
        // case before.
        QTest::newRow("nothing to open") << "server"
                                         << ""
                                         << ""
                                         << ""
                                         << "";
        QTest::newRow("more activities row") << "more"
                                             << ""
                                             << "https://cloud.test/apps/activity"
                                             << ""
                                             << "https://cloud.test/apps/activity";
    }

    void testDefaultAction()
    {
        QFETCH(QString, kind);
        QFETCH(QString, filePath);
        QFETCH(QString, link);
        QFETCH(QString, openedFile);
        QFETCH(QString, openedLink);
        // Both files are written for every data row, so the cases differ only in what the row
        // says.
        QVERIFY(TestUtils::writeFile(local(QStringLiteral("docs/a.txt")), "a"));
        QVERIFY(TestUtils::writeFile(_f->path(QStringLiteral("outside.txt")), "outside"));

        Activity row;
        if (kind == QLatin1String("file")) {
            row = fileRow(filePath, SyncFileItem::Success, 1);
        } else {
            // Built by hand because no folder alias may be set: the model has to work from account
            // and path alone.
            row.type = kind == QLatin1String("more") ? Activity::DummyMoreActivitiesAvailableType
                                                     : Activity::ActivityType;
            row.id = 5;
            row.objectType = QStringLiteral("files");
            row.filePath = filePath;
            row.accountName = accountName();
        }
        // Set for each kind, which also overwrites the account URL that fileRow() puts in. For the
        // synced file the link is then empty, so the local file is all there is to open.
        row.link = QUrl(link);

        ActionsModel model(_state.data());
        // Checks the model's indexes and signals whenever rows change and reports violations as
        // failures of this test. It is declared after the model and so is destroyed before it.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy requests(&model, &ActivityListModel::sendNotificationRequest);
        // A notification sits at row 0, so a click that acted on the wrong row would miss the
        // expected file or link.
        model.addRows({serverNotification(1), row});
        if (openedFile.isEmpty() && openedLink.isEmpty() && !link.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not supported")));
        model.slotTriggerDefaultAction(1);

        // Comparing the whole list catches a file opened twice as well as a wrong one.
        QCOMPARE(_files.opened,
                 openedFile.isEmpty() ? QList<QUrl>{}
                                      : QList<QUrl>{QUrl::fromLocalFile(local(openedFile))});
        QCOMPARE(_browser.opened,
                 openedLink.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(openedLink)});
        QCOMPARE(requests.count(), 0);
        QVERIFY(openDialogs<QDialog>().isEmpty());
    }

    // A conflict row opens the conflict dialog with the conflict copy as the local version and
    // its file as the remote one; a second click replaces the first dialog; accepting makes the
    // folder sync soon.
    void testConflictDialog()
    {
        QVERIFY(TestUtils::writeFile(local(QStringLiteral("sub/") + conflictCopy), "mine"));
        QVERIFY(TestUtils::writeFile(local(QStringLiteral("sub/report.txt")), "theirs"));
        ActionsModel model(_state.data());
        model.addRows({fileRow(QStringLiteral("sub/") + conflictCopy, SyncFileItem::Conflict, 1)});

        model.slotTriggerDefaultAction(0);
        auto dialogs = openDialogs<ConflictDialog>();
        QCOMPARE(dialogs.size(), 1);
        // A QPointer turns null when its dialog is destroyed, which is how the replacement is
        // proved further down.
        QPointer<ConflictDialog> first = dialogs.first();
        auto *solver = first->findChild<ConflictSolver *>();
        QVERIFY(solver);
        // The full paths are compared, so both versions have to come from sub/ and not from the
        // folder's root.
        QCOMPARE(solver->localVersionFilename(), local(QStringLiteral("sub/") + conflictCopy));
        QCOMPARE(solver->remoteVersionFilename(), local(QStringLiteral("sub/report.txt")));
        QCOMPARE(first->findChild<QLabel *>(QStringLiteral("conflictMessage"))
                     ->text()
                     .contains(QStringLiteral("report.txt")),
                 true);
        QCOMPARE(_broughtToFront, QList<QWidget *>{first.data()});

        model.slotTriggerDefaultAction(0);
        // The first dialog is deleted later, not at once. No event loop runs between the click and
        // the check, so without this call the pointer would still be set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        dialogs = openDialogs<ConflictDialog>();
        QCOMPARE(dialogs.size(), 1);

        // Accepted (the solver's work is its own test's): the folder asks to be scheduled soon.
        QSignalSpy queued(_folderMan.get(), &FolderMan::scheduleQueueChanged);
        // Ends the dialog as accepted without solving anything, so only the reaction to acceptance
        // is tested.
        dialogs.first()->done(QDialog::Accepted);
        // wait() counts only signals that arrive after it is called. The scheduling therefore has
        // to come from the event loop, not from within done().
        QVERIFY(queued.wait(5000));
        QVERIFY(_folderMan->scheduleQueue().contains(_folder));
        QVERIFY(_files.opened.isEmpty());
    }

    // Rows whose file would be the folder itself, or outside it, open no dialog at all.
    void testProblemRowsOutsideTheFolder_data()
    {
        // The status travels as an int and is cast back to SyncFileItem::Status when the row is
        // made.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("filePath");
        // An empty path joined to the folder path is the folder itself, which is no file to solve
        // a conflict for.
        QTest::newRow("conflict without a file") << int(SyncFileItem::Conflict) << "";
        // The test writes this very conflict copy outside the folder, so the refusal rests on
        // where the file lies and not on its absence.
        QTest::newRow("conflict leaving the folder")
            << int(SyncFileItem::Conflict) << QStringLiteral("../") + conflictCopy;
        QTest::newRow("invalid name without a file") << int(SyncFileItem::FileNameInvalid) << "";
        QTest::newRow("invalid name leaving the folder")
            << int(SyncFileItem::FileNameInvalidOnServer) << "../x:y.txt";
        // The path itself is within the folder, but the journal has no case conflict record for
        // it, so there is no clashing copy the dialog could be given.
        QTest::newRow("name clash without a record") << int(SyncFileItem::FileNameClash) << "A.txt";
    }

    void testProblemRowsOutsideTheFolder()
    {
        QFETCH(int, status);
        QFETCH(QString, filePath);
        QVERIFY(TestUtils::writeFile(_f->path(conflictCopy), "outside"));
        ActionsModel model(_state.data());
        model.addRows({fileRow(filePath, SyncFileItem::Status(status), 1)});
        // Each of these rows has to be refused with a warning, not silently: a missing message
        // fails the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("inside")));
        model.slotTriggerDefaultAction(0);
        QVERIFY(openDialogs<QDialog>().isEmpty());
        QVERIFY(_files.opened.isEmpty());
        QVERIFY(_browser.opened.isEmpty());
    }

    // Invalid names: the dialog says which side refuses the name.
    void testInvalidNameDialog_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("side");
        QTest::newRow("refused here")
            << int(SyncFileItem::FileNameInvalid) << "on the systems of other clients";
        QTest::newRow("refused by the server")
            << int(SyncFileItem::FileNameInvalidOnServer) << "on the server";
    }

    void testInvalidNameDialog()
    {
        QFETCH(int, status);
        QFETCH(QString, side);
        QVERIFY(TestUtils::writeFile(local(QStringLiteral("bad:name.txt")), "x"));
        ActionsModel model(_state.data());
        model.addRows({fileRow(QStringLiteral("bad:name.txt"), SyncFileItem::Status(status), 1)});

        model.slotTriggerDefaultAction(0);
        auto dialogs = openDialogs<InvalidFilenameDialog>();
        QCOMPARE(dialogs.size(), 1);
        // The label is looked up by its object name, so renaming it in the dialog breaks this
        // test.
        const QString text
            = dialogs.first()->findChild<QLabel *>(QStringLiteral("descriptionLabel"))->text();
        QVERIFY2(text.contains(QStringLiteral("bad:name.txt")) && text.contains(side),
                 qPrintable(text));

        // Through the action too, and the held dialog is replaced, not doubled.
        model.slotTriggerAction(0, 0);
        // Carries out the pending deletion of the replaced dialog before the dialogs are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(openDialogs<InvalidFilenameDialog>().size(), 1);
    }

    // A name clash opens the case-clash dialog for the file and the clashing copy the journal
    // records; a successful rename lets the folder drop the record and sync soon.
    void testCaseClashDialog()
    {
        const QString copy = QStringLiteral("docs/report (case clash from server).txt");
        QVERIFY(TestUtils::writeFile(local(copy), "other"));
        ConflictRecord record;
        // The record is stored under the path of the clashing copy and also names the path that
        // was wanted, docs/Report.txt. The row has the second and the journal is later asked for
        // the first.
        record._path = copy.toUtf8();
        record._initialBasePath = "docs/Report.txt";
        record._baseFileId = "1";
        _folder->journalDb()->setCaseConflictRecord(record);
        // Makes sure the record can be found by the path the row will carry; otherwise a missing
        // dialog could be blamed on the list.
        QVERIFY(_folder->journalDb()
                    ->caseConflictRecordByBasePath(QStringLiteral("docs/Report.txt"))
                    .isValid());

        ActionsModel model(_state.data());
        Activity row = fileRow(QStringLiteral("docs/Report.txt"), SyncFileItem::FileNameClash, 1);
        // For a name clash the message carries the path of the clashing copy, while filePath stays
        // the wanted name.
        row.message = copy;
        model.addRows({row});
        model.slotTriggerDefaultAction(0);

        const auto dialogs = openDialogs<CaseClashFilenameDialog>();
        QCOMPARE(dialogs.size(), 1);
        const QString text
            = dialogs.first()->findChild<QLabel *>(QStringLiteral("descriptionLabel"))->text();
        QVERIFY2(text.contains(QStringLiteral("Report.txt")), qPrintable(text));
        QCOMPARE(_broughtToFront.size(), 1);

        QSignalSpy queued(_folderMan.get(), &FolderMan::scheduleQueueChanged);
        // Emits the dialog's signal directly, so no rename takes place and only the reaction of
        // its receiver is tested.
        emit dialogs.first()->successfulRename(QStringLiteral("/docs/Report 2.txt"));
        // Checked straight after the emit with no event loop in between, so record and copy have
        // to be removed within the signal's receiver. Only the scheduling may follow later.
        QVERIFY(!_folder->journalDb()->caseConflictRecordByPath(copy).isValid());
        QVERIFY(!QFileInfo::exists(local(copy)));
        QVERIFY(queued.wait(5000));
    }

    // The actions of a row, by what they do.
    void testActions_data()
    {
        // The outcome names the one effect a case may have. testActions() checks the other effects
        // for each case too, so "browser", for example, also means no dialog, no request and
        // unchanged lists.
        QTest::addColumn<QString>("rowKind");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("web link of a server row") << "server" << QByteArray("WEB") << "browser";
        QTest::newRow("POST of a server row") << "server" << QByteArray("POST") << "request";
        QTest::newRow("DELETE of a server row") << "server" << QByteArray("DELETE") << "request";
        QTest::newRow("resolve conflict of a conflict row")
            << "conflict" << QByteArray("FIX_CONFLICT_LOCALLY") << "conflict dialog";
        // Both verbs lead a conflict row to the same dialog.
        QTest::newRow("rename of a conflict row")
            << "conflict" << QByteArray("RENAME_LOCAL_FILE") << "conflict dialog";
        // The verb alone does not decide: on a row that is no conflict the same verb is passed on
        // as a request.
        QTest::newRow("resolve conflict of a synced row")
            << "synced" << QByteArray("FIX_CONFLICT_LOCALLY") << "request";
        QTest::newRow("keep syncing a big folder")
            << "notice" << QByteArray("WHITELIST_FOLDER") << "allow list";
        QTest::newRow("stop syncing a big folder")
            << "notice" << QByteArray("BLACKLIST_FOLDER") << "block list";
        // Without a path there is no folder to put on a list, so the action is passed on as a
        // request and the lists stay empty.
        QTest::newRow("keep syncing without a path")
            << "notice without path" << QByteArray("WHITELIST_FOLDER") << "request";
        // The path is that of a real folder, yet a server row may not change the client's lists.
        // Refused means a warning and no request either.
        QTest::newRow("stop syncing offered by the server")
            << "server with path" << QByteArray("BLACKLIST_FOLDER") << "refused";
        QTest::newRow("keep syncing offered by the server")
            << "server with path" << QByteArray("WHITELIST_FOLDER") << "refused";
        QTest::newRow("resolve conflict offered by the server")
            << "server with path" << QByteArray("FIX_CONFLICT_LOCALLY") << "refused";
    }

    void testActions()
    {
        QFETCH(QString, rowKind);
        QFETCH(QByteArray, verb);
        QFETCH(QString, outcome);
        // All cases find the same files: a big folder for the lists and a conflict copy with its
        // base file in the root.
        QVERIFY(TestUtils::writeFile(local(QStringLiteral("big/file.bin")), "big"));
        QVERIFY(TestUtils::writeFile(local(conflictCopy), "mine"));
        QVERIFY(TestUtils::writeFile(local(QStringLiteral("report.txt")), "theirs"));
        const QString link = QStringLiteral("https://cloud.test/ocs/action");

        Activity row;
        if (rowKind == QLatin1String("server")) {
            row = serverNotification(7);
        } else if (rowKind == QLatin1String("server with path")) {
            row = serverNotification(7);
            // An absolute local path to the same folder the notice names, so the refusal cannot
            // come from a path that leads nowhere.
            row.filePath = local(QStringLiteral("big"));
        } else if (rowKind == QLatin1String("conflict")) {
            row = fileRow(conflictCopy, SyncFileItem::Conflict, 7);
        } else if (rowKind == QLatin1String("synced")) {
            row = fileRow(QStringLiteral("report.txt"), SyncFileItem::Success, 7);
        } else {
            // The notice holds an absolute path, while the lists hold paths relative to the folder
            // with a closing slash: <folder>/big has to become "big/".
            row = bigFolderNotice(rowKind == QLatin1String("notice")
                                      ? _folder->cleanPath() + QStringLiteral("/big")
                                      : QString());
            // Removes the notice's own two actions. With them kept, index 1 would be
            // BLACKLIST_FOLDER in every notice case, whatever verb the data row asks for.
            row.links.clear();
        }
        // Both actions have the same link, so the verb in the request shows that index 1 was used
        // and not the first action.
        row.links.append(action("GET", link)); // not the one triggered
        row.links.append(action(verb, link));

        ActionsModel model(_state.data());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Stands at row 0 and must survive every case, which shows that the action removes its own
        // row and not just the first.
        const Activity other = serverNotification(8);
        model.addRows({other, row});
        QSignalSpy requests(&model, &ActivityListModel::sendNotificationRequest);
        if (outcome == QLatin1String("refused"))
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Refusing the client action")));
        model.slotTriggerAction(1, 1);

        QCOMPARE(_browser.opened,
                 outcome == QLatin1String("browser") ? QList<QUrl>{QUrl(link)} : QList<QUrl>{});
        QCOMPARE(openDialogs<ConflictDialog>().size(),
                 outcome == QLatin1String("conflict dialog") ? 1 : 0);
        QCOMPARE(requests.count(), outcome == QLatin1String("request") ? 1 : 0);
        if (!requests.isEmpty()) {
            const auto request = requests.first();
            QCOMPARE(request.at(0).toString(), accountName());
            QCOMPARE(request.at(1).toString(), link);
            QCOMPARE(request.at(2).toByteArray(), verb);
            const Activity sent = request.at(3).value<Activity>();
            // The request carries the row's activity along, so the answer can find the row by it
            // later. The subject is compared separately, which holds whatever the equality
            // operator looks at.
            QVERIFY(sent == row);
            QCOMPARE(sent.subject, row.subject);
        }
        const bool listed
            = outcome == QLatin1String("allow list") || outcome == QLatin1String("block list");
        // Both lists are compared in every case: allowing "big/" has to leave the block list
        // empty, and the other way round.
        QCOMPARE(selectiveSyncList(SyncJournalDb::SelectiveSyncAllowList),
                 outcome == QLatin1String("allow list") ? QStringList{"big/"} : QStringList{});
        QCOMPARE(selectiveSyncList(SyncJournalDb::SelectiveSyncBlockList),
                 outcome == QLatin1String("block list") ? QStringList{"big/"} : QStringList{});
        // The row goes once its list is changed; the other row always stays.
        QCOMPARE(model.rowCount(), listed ? 1 : 2);
        QVERIFY(model.data(model.index(0), ActivityListModel::ActivityRole).value<Activity>()
                == other);
        // Stopping the sync of a folder changes the journal's list; the files on disk are still
        // there when the action returns.
        QVERIFY(QFileInfo::exists(local(QStringLiteral("big/file.bin"))));
    }

    // Rows and actions that are not there: a warning, nothing else.
    void testOutOfRange_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("actionIndex");
        QTest::addColumn<QString>("warning");
        // The patterns are anchored at both ends, so index and size must be exact. The size of 2
        // comes from the two rows the test adds.
        const QString rowWarning = QStringLiteral(
            "^Couldn't trigger action on activity at index %1 / final list size: 2$");
        // With rows 0 and 1, row 2 is the first number past the end, which a check that allowed
        // equality would let through.
        QTest::newRow("action, row count as the row") << "action" << 2 << 0 << rowWarning.arg(2);
        QTest::newRow("action, negative row") << "action" << -1 << 0 << rowWarning.arg(-1);
        // Row 0 is valid and has one action, so index 1 is the first past the end and the size
        // named is that of the actions, not of the rows.
        QTest::newRow("action index past the actions")
            << "action" << 0 << 1
            << QStringLiteral("^Couldn't trigger action at index 1 / actions list size: 1$");
        QTest::newRow("negative action index")
            << "action" << 0 << -1
            << QStringLiteral("^Couldn't trigger action at index -1 / actions list size: 1$");
        // The default action has its own wording, so its pattern does not share the text of the
        // others.
        QTest::newRow("default action") << "default" << 2 << 0
                                        << QStringLiteral("^Couldn't trigger default action at "
                                                          "index 2 / final list size: 2$");
        QTest::newRow("dismiss") << "dismiss" << 2 << 0 << rowWarning.arg(2);
        QTest::newRow("reply sent") << "reply" << 5 << 0 << rowWarning.arg(5);
    }

    void testOutOfRange()
    {
        QFETCH(QString, slot);
        QFETCH(int, row);
        QFETCH(int, actionIndex);
        QFETCH(QString, warning);
        ActionsModel model(_state.data());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.addRows(
            {serverNotification(1, {action("WEB", QStringLiteral("https://cloud.test/x"))}),
             serverNotification(2)});
        QSignalSpy requests(&model, &ActivityListModel::sendNotificationRequest);
        // Created after the rows are added, so only changes made by the slot under test count.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The warning is required, not just tolerated: a slot that returned silently would fail.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        if (slot == QLatin1String("action"))
            model.slotTriggerAction(row, actionIndex);
        else if (slot == QLatin1String("default"))
            model.slotTriggerDefaultAction(row);
        else if (slot == QLatin1String("dismiss"))
            model.slotTriggerDismiss(row);
        else
            model.setReplyMessageSent(row, QStringLiteral("hi"));
        QCOMPARE(requests.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(_browser.opened.isEmpty());
        QVERIFY(_files.opened.isEmpty());
    }

    // Dismissing asks for a DELETE of the notification by its id; the row stays until the
    // answer says it is gone.
    void testDismiss()
    {
        ActionsModel model(_state.data());
        // The ids 3 and 17 differ from the row numbers 0 and 1, so a URL ending in 17 can only
        // come from the notification's id.
        model.addRows({serverNotification(3), serverNotification(17)});
        QSignalSpy requests(&model, &ActivityListModel::sendNotificationRequest);
        model.slotTriggerDismiss(1);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first().at(0).toString(), accountName());
        const QUrl url(requests.first().at(1).toString());
        // Only the end of the path is compared, which leaves room for a path in the account's own
        // URL. The host is checked separately.
        QVERIFY2(url.path().endsWith(
                     QLatin1String("/ocs/v2.php/apps/notifications/api/v2/notifications/17")),
                 qPrintable(url.toString()));
        QCOMPARE(url.host(), _state->account()->url().host());
        QVERIFY(!url.hasQuery());
        QCOMPARE(requests.first().at(2).toByteArray(), QByteArray("DELETE"));
        QCOMPARE(requests.first().at(3).value<Activity>().id, 17);
        QCOMPARE(model.rowCount(), 2);
    }

    // A reply shown on its row changes that row's one role; by activity it finds its row after
    // the rows before it went.
    void testReplyMessageSent()
    {
        ActionsModel model(_state.data());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Kept as a list of its own, since the later steps look for rows by these activities after
        // the model has changed.
        const ActivityList rows{serverNotification(1), serverNotification(2),
                                serverNotification(3)};
        model.addRows(rows);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.setReplyMessageSent(2, QStringLiteral("On my way"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 2);
        // Naming the one role lets views refresh just that; an empty list of roles would mean that
        // everything may have changed.
        QCOMPARE(changed.first().at(2).value<QList<int>>(),
                 QList<int>{ActivityListModel::TalkNotificationMessageSentRole});
        // Pins the number of the role: a new role put before it in the enumeration without a value
        // of its own would shift it and fail here.
        QCOMPARE(int(ActivityListModel::TalkNotificationMessageSentRole), 284);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(
                model.data(model.index(row), ActivityListModel::TalkNotificationMessageSentRole)
                    .toString(),
                row == 2 ? QStringLiteral("On my way") : QString());
        }

        // Now activity 2 is at row 0 and activity 3 at row 1. Going by the old number 1 would put
        // the reply on activity 3.
        model.removeActivityFromActivityList(rows.at(0));
        changed.clear();
        // The activity passed is the one from before the change, so it is matched by identity and
        // not by position.
        model.setReplyMessageSentForActivity(rows.at(1), QStringLiteral("Later"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(model.data(model.index(0), ActivityListModel::TalkNotificationMessageSentRole)
                     .toString(),
                 QStringLiteral("Later"));

        model.removeActivityFromActivityList(rows.at(1));
        changed.clear();
        // The activity is gone, so nothing may change: activity 3, now at row 0, keeps the reply
        // it got at the start.
        model.setReplyMessageSentForActivity(rows.at(1), QStringLiteral("Too late"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.data(model.index(0), ActivityListModel::TalkNotificationMessageSentRole)
                     .toString(),
                 QStringLiteral("On my way"));
    }

    // "Retry all uploads" of a folder the server had no room for: the uploads refused for want
    // of space may go again at once, others keep waiting; the folder syncs soon; the row goes.
    void testRetryAllUploads()
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The two entries differ in file and category alone, so only the category can explain why
        // one is dropped and the other kept.
        for (const auto &[file, category] :
             {std::pair{QStringLiteral("big.iso"),
                        SyncJournalErrorBlacklistRecord::ServerStorageFull},
              std::pair{QStringLiteral("broken.txt"), SyncJournalErrorBlacklistRecord::Normal}}) {
            SyncJournalErrorBlacklistRecord entry;
            entry._file = file;
            entry._errorString = QStringLiteral("refused");
            entry._errorCategory = category;
            entry._retryCount = 1;
            // Tried just now and ignored for 3600 seconds: neither entry runs out during the test,
            // so one that disappears was removed by the action.
            entry._lastTryTime = now;
            entry._ignoreDuration = 3600;
            entry._lastTryEtag = "e";
            entry._lastTryModtime = 1;
            _folder->journalDb()->setErrorBlacklistEntry(entry);
        }
        // Confirms that the entry was really stored, since the check after the action would also
        // pass if it had never been there.
        QVERIFY(_folder->journalDb()->errorBlacklistEntry(QStringLiteral("big.iso")).isValid());

        Activity row;
        row.type = Activity::SyncResultType;
        row.folderSyncStatus = SyncResult::Error;
        row.subject = QStringLiteral(
            "There is insufficient space available on the server for some uploads.");
        row.message = _folder->shortGuiLocalPath();
        row.folderAlias = _folder->alias();
        row.accountName = accountName();
        // This action has no verb: it carries its label and, as the link, the folder's local path.
        ActivityLink retry;
        retry.label = QStringLiteral("Retry all uploads");
        retry.link = _folder->path();
        row.links.append(retry);

        ActionsModel model(_state.data());
        // Goes in as a sync error, so it is held among the error activities as well as shown. Both
        // places are checked after the retry.
        model.addErrorToActivityList(row, ActivityListModel::SyncError);
        QSignalSpy requests(&model, &ActivityListModel::sendNotificationRequest);
        QSignalSpy queued(_folderMan.get(), &FolderMan::scheduleQueueChanged);
        model.slotTriggerAction(0, 0);

        QCOMPARE(requests.count(), 0);
        QVERIFY(!_folder->journalDb()->errorBlacklistEntry(QStringLiteral("big.iso")).isValid());
        QVERIFY(_folder->journalDb()->errorBlacklistEntry(QStringLiteral("broken.txt")).isValid());
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.errorActivities().isEmpty());
        // As with the dialogs, the scheduling has to arrive after the slot has returned, or wait()
        // would not see it.
        QVERIFY(queued.wait(5000));
        QVERIFY(_folderMan->scheduleQueue().contains(_folder));
    }

    // The whole road of a dismissal, with the answer coming after the list changed: the tray
    // user's part is played by a connection to the request signal. The answer removes the row
    // it was sent for, not the row now at its old number.
    void testReplyFindsItsRowByIdentity()
    {
        auto &service = _server->handler().notifications();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString user = _server->handler().defaultUser();
        // The ids 17, 18 and 19 become rows 0, 1 and 2, which the rest of the test counts on.
        service.setNotifications(
            user,
            QJsonArray{FakeServer::NotificationService::notification(17, now),
                       FakeServer::NotificationService::notification(18, now),
                       FakeServer::NotificationService::notification(19, now)});

        ActionsModel model(_state.data());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto *handler = new ServerNotificationHandler(_state.data());
        // The model is the context of the connection, so it ends with the model that the lambda
        // refers to.
        connect(handler, &ServerNotificationHandler::newNotificationList, &model,
                [&model](const ActivityList &list) {
                    for (const Activity &activity : list)
                        model.addNotificationToActivityList(activity);
                });
        QSignalSpy fetched(handler, &ServerNotificationHandler::jobFinished);
        QVERIFY(handler->startFetchNotifications());
        QVERIFY(fetched.wait(10000));
        // All three rows have to be in the list once the fetch reports that it is finished.
        QCOMPARE(model.rowCount(), 3);

        QList<int> replyCodes;
        // Runs directly within slotTriggerDismiss(): it makes the job and starts it, and the
        // answer comes later through the event loop.
        connect(&model, &ActivityListModel::sendNotificationRequest, this,
                [&](const QString &, const QString &link, const QByteArray &verb,
                    const Activity &activity) {
                    auto *job = ServerNotificationHandler::sendNotificationRequest(
                        _state->account(), link, verb, activity);
                    // QVERIFY returns from the lambda only. It marks the test as failed, but the
                    // test function itself goes on.
                    QVERIFY(job);
                    // Connected before start(), so the answer cannot be missed. The lambda writes
                    // to a local of the test, which is still there because the test waits for the
                    // answer below.
                    connect(job, &NotificationConfirmJob::jobFinished, &model,
                            [&model, &replyCodes, job](const QString &, int code) {
                                replyCodes.append(code);
                                // Only a successful answer removes the row; after a failure the
                                // notification would stay listed. The job keeps the activity it
                                // was sent for, so no row number has to be remembered.
                                if (NotificationConfirmJob::isSuccess(code))
                                    model.removeActivityFromActivityList(job->activity());
                            });
                    job->start();
                });

        const int row18 = 1;
        QCOMPARE(
            model.data(model.index(row18), ActivityListModel::ActivityRole).value<Activity>().id,
            18);
        // The request is under way from here, but its answer cannot be handled until events are
        // processed in the wait below.
        model.slotTriggerDismiss(row18);
        // Before the answer: the row above goes, so 19 now sits at the number 18 had.
        model.removeActivityFromActivityList(
            model.data(model.index(0), ActivityListModel::ActivityRole).value<Activity>());
        // Processes events until the answer is in, for ten seconds at most.
        QVERIFY(QTest::qWaitFor([&] { return !replyCodes.isEmpty(); }, 10000));

        QCOMPARE(replyCodes, QList<int>{200});
        // The server lost only 18; 17 was taken out of the client's list alone. The extra brackets
        // are needed because the comma in the braces would otherwise split the macro's arguments.
        QCOMPARE(service.notificationIds(user), (QList<qint64>{17, 19}));
        // After 17 went, the list was 18, 19. Removing by the old number 1 would have taken 19 and
        // left 18; going by identity leaves 19.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0), ActivityListModel::ActivityRole).value<Activity>().id,
                 19);
    }
};

// With Qt Widgets in use this main() creates a QApplication, which the dialogs need. The moc file
// is included below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestActivityListActions)
#include "testactivitylistactions.moc"
