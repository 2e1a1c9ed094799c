// The tray user of one account: rows of its folders' sync results and errors with their expiry,
// the folder menu with the server's group folders, desktop notices and call notices of server
// notifications; folders and journals are real, the test server answers in process.

#include "account/account.h"
#include "accounts/accountmanager.h"
#include "answeredrequests.h"
#include "base/progressdispatcher.h"
#include "config/configfile.h"
#include "creds/webflowcredentials.h"
#include "creds/webflowcredentialsdialog.h"
#include "desktopaccountfixture.h"
#include "engine/syncengine.h"
#include "fakepushserver.h"
#include "folderfixture.h"
#include "folders/folderman.h"
#include "logging/logger.h"
#include "notificationservice.h"
#include "ocs/userstatusconnector.h"
#include "syncjournaldb.h"
#include "testutils.h"
#include "tray/activitylistmodel.h"
#include "tray/trayclock.h"
#include "tray/trayfolderinfo.h"
#include "tray/user.h"
#include "tray/usermodel.h"
#include "urlrecorder.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace ZAV;

namespace {

SyncFileItemPtr item(const QString &file, SyncFileItem::Direction direction,
                     SyncInstructions instruction, SyncFileItem::Status status,
                     ItemType type = ItemTypeFile, const QString &error = {})
{
    auto made = SyncFileItemPtr::create();
    made->_file = file;
    made->_originalFile = file;
    made->_direction = direction;
    made->_instruction = instruction;
    made->_status = status;
    made->_type = type;
    made->_errorString = error;
    return made;
}

ActivityList rowsOf(const ActivityListModel &model)
{
    ActivityList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row).data(ActivityListModel::ActivityRole).value<Activity>());
    return rows;
}

QStringList entries(const QVariantList &folders)
{
    QStringList made;
    for (const QVariant &value : folders) {
        const auto info = value.value<TrayFolderInfo>();
        made.append(QStringLiteral("%1|%2|%3|%4")
                        .arg(info.isGroupFolder() ? "group" : "local", info.name, info.parentPath,
                             info.fullPath));
    }
    return made;
}

// The display name of the account of the test's user: rows name their account so.
QString currentAccountName;

Activity notification(qint64 id, const QString &subject, bool withAction = false,
                      const QString &objectType = QStringLiteral("files"))
{
    Activity activity;
    activity.type = Activity::NotificationType;
    activity.id = id;
    activity.subject = subject;
    activity.objectType = objectType;
    activity.accountName = currentAccountName;
    if (withAction) {
        ActivityLink link;
        link.label = QStringLiteral("Accept");
        link.verb = "POST";
        link.link = QStringLiteral("http://tavrel.test/ocs/v2.php/apps/x/accept");
        activity.links.append(link);
    }
    return activity;
}

// The titles of the desktop notices of server notifications the spy saw: the account may tell
// of other things.
QStringList notificationNotices(const QSignalSpy &guiLog)
{
    QStringList shown;
    for (const auto &call : guiLog) {
        if (call.at(0).toString().startsWith(QLatin1String("Notification ")))
            shown.append(call.at(0).toString());
    }
    return shown;
}

int notificationListRequests(const FakeServer::NotificationService &service)
{
    int count = 0;
    for (const auto &request : service.requests())
        count += request.verb == "GET" ? 1 : 0;
    return count;
}

} // namespace

// A user of a connected account of the account manager on the test server over loopback, with
// folders of that account in the folder manager (none runs on its own).
struct UserFixture
{
    DesktopAccountServer server;
    AccountStatePtr state;
    QTemporaryDir dir;
    FolderMan folderMan;
    Folder *folder = nullptr;
    // The account list's user of the account: the only one, as in the running client, where a
    // second user of the same account would fetch and notify on its own.
    User *user = nullptr;

    bool setUp(const QString &remotePath = QStringLiteral("/"), bool withFolder = true)
    {
        folderMan.setSyncEnabled(false);
        server.handler().mergeCapabilities(QJsonObject{
            {QStringLiteral("notifications"),
             QJsonObject{{QStringLiteral("ocs-endpoints"),
                          QJsonArray{"list", "get", "delete", "delete-all", "icons"}}}}});
        auto *users = UserModel::instance();
        state = addAccount();
        // By the account state itself: the rows of earlier tests' accounts stay.
        for (int row = 0; row < users->numUsers() && !user; ++row) {
            if (users->userAt(row)->accountState() == state) {
                user = users->userAt(row);
                users->setCurrentUserId(row);
            }
        }
        if (!user)
            return false;
        if (!waitForState(state, AccountState::Connected))
            return false;
        // The user fetches the notifications once on connecting; a test starts after that
        // answer, so that it cannot bring the test's own notifications.
        QDeadlineTimer deadline(30000);
        while (user->isNotificationFetchRunning() && !deadline.hasExpired())
            QTest::qWait(10);
        if (user->isNotificationFetchRunning())
            return false;
        if (withFolder && !(folder = addFolder("docs", "Docs", remotePath)))
            return false;
        currentAccountName = accountName();
        return true;
    }
    // An account of the test server under an id no earlier test used: the account list keeps
    // the rows of earlier tests' accounts, and looks a folder's user up by its account's id.
    AccountStatePtr addAccount() const
    {
        static int made = 0;
        return server.addAccount({}, QStringLiteral("tray-user-%1").arg(++made));
    }
    Folder *addFolder(const QString &alias, const QString &name,
                      const QString &remotePath = QStringLiteral("/"))
    {
        const QString local = dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(local);
        FolderDefinition definition;
        definition.alias = alias;
        definition.localPath = FolderDefinition::prepareLocalPath(local);
        definition.targetPath = FolderDefinition::prepareTargetPath(remotePath);
        definition.journalPath = definition.defaultJournalPath(state->account());
        return folderMan.addFolder(state.data(), definition);
    }
    void writeLocal(const QString &relative, const QByteArray &content)
    {
        QFile file(folder->path() + relative);
        QDir().mkpath(QFileInfo(file).path());
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }
    void refreshCapabilities()
    {
        state->account()->setCapabilities(server.handler().capabilities().toVariantMap());
    }
    AccountPtr account() const { return state->account(); }
    QString accountName() const { return state->account()->displayName(); }
    FakeServer::FakeServerHandler &handler() { return server.handler(); }
    ActivityListModel &model() { return *user->getActivityModel(); }
};

class TestTrayUser : public QObject
{
    Q_OBJECT

    qint64 _wallNow = 0;
    qint64 _steadyNow = 0;
    UrlRecorder _opened;
    QList<Activity> _callDialogs;
    QStringList _talkMessages;

private slots:
    void initTestCase()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &_opened, "open");
    }

    void init()
    {
        _wallNow = QDateTime::currentMSecsSinceEpoch();
        _steadyNow = 1000;
        TrayClock::setWallClock([this] { return _wallNow; });
        TrayClock::setSteadyClock([this] { return _steadyNow; });
        _opened.opened.clear();
        _callDialogs.clear();
        _talkMessages.clear();
        User::TrayHooks hooks;
        hooks.isOpen = [] { return true; };
        hooks.createCallDialog
            = [this](const Activity &call, const AccountStatePtr &) { _callDialogs.append(call); };
        hooks.showTalkMessage
            = [this](const QString &subject, const QString &message, const QString &token,
                     const QString &messageId, const AccountStatePtr &) {
                  _talkMessages.append(QStringList{subject, message, token, messageId}.join('|'));
              };
        User::setTrayHooks(hooks);
    }

    void cleanup()
    {
        removeAllAccounts();
        TrayClock::setWallClock({});
        TrayClock::setSteadyClock({});
        User::setTrayHooks({});
    }

    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        waitForAccountsMadeToGo();
    }

    // ---- finished sync items

    void testCompletedItems_data()
    {
        QTest::addColumn<SyncFileItemPtr>("item");
        QTest::addColumn<QString>("localFile"); // made in the folder first, when given
        QTest::addColumn<QString>("message"); // empty: no row
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("preview"); // the preview's source ends so; empty: none

        QTest::newRow("changed on the server")
            << item("a.txt", SyncFileItem::Down, TARVO_INSTRUCTION_SYNC, SyncFileItem::Success)
            << "a.txt"
            << ""
            << ""
            << "";
        QTest::newRow("new from the server")
            << item("sub/new.txt", SyncFileItem::Down, TARVO_INSTRUCTION_NEW, SyncFileItem::Success)
            << "sub/new.txt"
            << "Synced new.txt"
            << "file_created"
            << "/index.php/apps/theming/img/core/filetypes/text.svg";
        QTest::newRow("renamed here")
            << item("b.txt", SyncFileItem::Up, TARVO_INSTRUCTION_RENAME, SyncFileItem::Success)
            << "b.txt"
            << "You renamed b.txt"
            << "file_renamed"
            << "/filetypes/text.svg";
        QTest::newRow("deleted here")
            << item("gone.txt", SyncFileItem::Up, TARVO_INSTRUCTION_REMOVE, SyncFileItem::Success)
            << ""
            << "You deleted gone.txt"
            << "file_deleted"
            << "";
        QTest::newRow("created here")
            << item("c.txt", SyncFileItem::Up, TARVO_INSTRUCTION_NEW, SyncFileItem::Success)
            << "c.txt"
            << "You created c.txt"
            << "file_created"
            << "/filetypes/text.svg";
        QTest::newRow("changed here")
            << item("d.txt", SyncFileItem::Up, TARVO_INSTRUCTION_SYNC, SyncFileItem::NoStatus)
            << "d.txt"
            << "You changed d.txt"
            << "file_changed"
            << "/filetypes/text.svg";
        QTest::newRow("directory") << item("Photos", SyncFileItem::Down, TARVO_INSTRUCTION_NEW,
                                           SyncFileItem::Success, ItemTypeDirectory)
                                   << "Photos/"
                                   << "Synced Photos"
                                   << "file_created"
                                   << "/index.php/apps/theming/img/core/filetypes/folder.svg";
        QTest::newRow("virtual file") << item("v.txt", SyncFileItem::Down, TARVO_INSTRUCTION_NEW,
                                              SyncFileItem::Success, ItemTypeVirtualFile)
                                      << "v.txt"
                                      << "Synced v.txt"
                                      << "file_created"
                                      << "";
        QTest::newRow("not on disk")
            << item("missing.txt", SyncFileItem::Down, TARVO_INSTRUCTION_NEW, SyncFileItem::Success)
            << ""
            << "Synced missing.txt"
            << "file_created"
            << "";
        QTest::newRow("conflict of a plain name")
            << item("e.txt", SyncFileItem::Down, TARVO_INSTRUCTION_CONFLICT, SyncFileItem::Conflict)
            << ""
            << ""
            << ""
            << "";
    }

    void testCompletedItems()
    {
        QFETCH(SyncFileItemPtr, item);
        QFETCH(QString, localFile);
        QFETCH(QString, message);
        QFETCH(QString, kind);
        QFETCH(QString, preview);
        UserFixture u;
        QVERIFY(u.setUp());
        QAbstractItemModelTester tester(&u.model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (localFile.endsWith('/'))
            QVERIFY(QDir().mkpath(u.folder->path() + localFile));
        else if (!localFile.isEmpty())
            u.writeLocal(localFile, "text");

        u.user->slotItemCompleted(QStringLiteral("docs"), item);
        const ActivityList rows = rowsOf(u.model());
        if (message.isEmpty()) {
            QCOMPARE(rows.size(), 0);
            return;
        }
        QCOMPARE(rows.size(), 1);
        const Activity &row = rows.constFirst();
        QCOMPARE(row.type, Activity::SyncFileItemType);
        QCOMPARE(row.message, message);
        QCOMPARE(row.activityKind, kind);
        QCOMPARE(row.objectType, QStringLiteral("files"));
        QCOMPARE(row.filePath, item->_file);
        QCOMPARE(row.folderAlias, QStringLiteral("docs"));
        QCOMPARE(row.accountName, u.account()->displayName());
        QCOMPARE(row.link, u.account()->url());
        if (preview.isEmpty()) {
            QVERIFY(row.previews.isEmpty());
        } else {
            QCOMPARE(row.previews.size(), 1);
            const PreviewData &data = row.previews.constFirst();
            QVERIFY2(data.source.endsWith(preview), qPrintable(data.source));
            QVERIFY(data.source.startsWith(u.account()->url().toString()));
            QVERIFY(data.isMimeTypeIcon);
            QCOMPARE(data.filename, QFileInfo(item->_file).fileName());
            QVERIFY(!data.mimeType.isEmpty());
        }
    }

    void testItemErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("verb"); // of the row's action; empty: none
        QTest::addColumn<bool>("notice"); // a desktop notice is shown
        QTest::newRow("normal error")
            << int(SyncFileItem::NormalError) << "x.txt" << QByteArray() << false;
        QTest::newRow("conflict file")
            << int(SyncFileItem::Conflict) << "x (conflicted copy 2026-01-02 101112).txt"
            << QByteArray("FIX_CONFLICT_LOCALLY") << false;
        QTest::newRow("name clash") << int(SyncFileItem::FileNameClash) << "X.txt"
                                    << QByteArray("FIX_CONFLICT_LOCALLY") << false;
        QTest::newRow("invalid name") << int(SyncFileItem::FileNameInvalid) << "a:b.txt"
                                      << QByteArray("RENAME_LOCAL_FILE") << true;
        QTest::newRow("invalid on the server")
            << int(SyncFileItem::FileNameInvalidOnServer) << "c.txt"
            << QByteArray("RENAME_LOCAL_FILE") << true;
    }

    void testItemErrors()
    {
        QFETCH(int, status);
        QFETCH(QString, file);
        QFETCH(QByteArray, verb);
        QFETCH(bool, notice);
        UserFixture u;
        QVERIFY(u.setUp());
        GuiLogRecorder told;
        const QString error = QStringLiteral("It went wrong");
        u.user->slotItemCompleted(QStringLiteral("docs"),
                                  item(file, SyncFileItem::Up, TARVO_INSTRUCTION_NEW,
                                       SyncFileItem::Status(status), ItemTypeFile, error));
        const ActivityList rows = rowsOf(u.model());
        QCOMPARE(rows.size(), 1);
        const Activity &row = rows.constFirst();
        QCOMPARE(row.subject, error);
        QCOMPARE(row.message, file);
        QCOMPARE(row.id, -qint64(qint32(quint32(qHash(error + file, 0)))));
        QCOMPARE(u.model().errorActivities().size(), 1);
        QCOMPARE(row.expiresAtMsecs, -1);
        if (verb.isEmpty()) {
            QVERIFY(row.links.isEmpty());
        } else {
            QCOMPARE(row.links.size(), 1);
            QCOMPARE(row.links.constFirst().verb, verb);
            QVERIFY(row.links.constFirst().primary);
        }
        QCOMPARE(told.titledMessages(),
                 notice ? QStringList{file + QStringLiteral(": ") + error} : QStringList());

        // The same error again is one notice only.
        u.user->slotItemCompleted(QStringLiteral("docs"),
                                  item(file, SyncFileItem::Up, TARVO_INSTRUCTION_NEW,
                                       SyncFileItem::Status(status), ItemTypeFile, error));
        QCOMPARE(told.messages().size(), notice ? 1 : 0);
    }

    void testIgnoredAndForeignItems()
    {
        UserFixture u;
        QVERIFY(u.setUp());
        u.user->slotItemCompleted(QStringLiteral("docs"),
                                  item("skip.tmp", SyncFileItem::Up, TARVO_INSTRUCTION_IGNORE,
                                       SyncFileItem::FileIgnored, ItemTypeFile, "ignored"));
        QCOMPARE(u.model().rowCount(), 1);
        QVERIFY(u.model().errorActivities().isEmpty());
        QCOMPARE(rowsOf(u.model()).constFirst().subject,
                 QStringLiteral("Files from the ignore list as well as symbolic links are not "
                                "synced."));

        // Folders nobody knows, or of another account, add nothing.
        u.user->slotItemCompleted(
            QStringLiteral("elsewhere"),
            item("a.txt", SyncFileItem::Up, TARVO_INSTRUCTION_NEW, SyncFileItem::Success));
        u.user->slotAddError(QStringLiteral("elsewhere"), "bad", ErrorCategory::GenericError);
        User stranger(u.server.addAccount());
        stranger.slotItemCompleted(
            QStringLiteral("docs"),
            item("a.txt", SyncFileItem::Up, TARVO_INSTRUCTION_NEW, SyncFileItem::Success));
        stranger.slotAddErrorToGui(QStringLiteral("docs"), SyncFileItem::NormalError, "bad", {},
                                   ErrorCategory::GenericError);
        QCOMPARE(u.model().rowCount(), 1);
        QCOMPARE(stranger.getActivityModel()->rowCount(), 0);
    }

    // ---- sync errors and their expiry

    void testFolderErrors_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("action");
        QTest::newRow("generic") << int(ErrorCategory::GenericError) << true << "";
        // A network error shows only after a long time without connection; this account is
        // connected.
        QTest::newRow("network") << int(ErrorCategory::NetworkError) << false << "";
        QTest::newRow("storage") << int(ErrorCategory::InsufficientRemoteStorage) << true
                                 << "Retry all uploads";
    }

    void testFolderErrors()
    {
        QFETCH(int, category);
        QFETCH(bool, shown);
        QFETCH(QString, action);
        UserFixture u;
        QVERIFY(u.setUp());
        u.user->slotAddError(QStringLiteral("docs"), QStringLiteral("Server full"),
                             ErrorCategory(category));
        const ActivityList rows = rowsOf(u.model());
        QCOMPARE(rows.size(), shown ? 1 : 0);
        if (!shown)
            return;
        const Activity &row = rows.constFirst();
        QCOMPARE(row.type, Activity::SyncResultType);
        QCOMPARE(row.folderSyncStatus, SyncResult::Error);
        QCOMPARE(row.subject, QStringLiteral("Server full"));
        QCOMPARE(row.message, u.folder->shortGuiLocalPath());
        QCOMPARE(row.expiresAtMsecs, -1);
        QCOMPARE(row.dateTime.time().msec(), 0);
        if (action.isEmpty()) {
            QVERIFY(row.links.isEmpty());
        } else {
            QCOMPARE(row.links.size(), 1);
            QCOMPARE(row.links.constFirst().label, action);
            QCOMPARE(row.links.constFirst().link, u.folder->path());
        }
        // A folder's error row never expires by time; no expiry check is started for it.
        QVERIFY(!u.user->expiryTimer().isActive());
        _wallNow += 100 * User::errorRowLifetimeMs;
        QMetaObject::invokeMethod(u.user, "slotCheckExpiredActivities");
        QCOMPARE(u.model().rowCount(), 1);
    }

    void testItemErrorRowsExpire()
    {
        UserFixture u;
        QVERIFY(u.setUp());
        QAbstractItemModelTester tester(&u.model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        GuiLogRecorder told;
        u.user->slotAddErrorToGui(QStringLiteral("docs"), SyncFileItem::NormalError,
                                  QStringLiteral("Could not upload"), QStringLiteral("a.txt"),
                                  ErrorCategory::GenericError);
        QVERIFY(u.user->expiryTimer().isActive());
        QCOMPARE(u.user->expiryTimer().interval(), User::expiryCheckIntervalMs);
        QCOMPARE(told.titledMessages(), QStringList{"a.txt: "});
        _wallNow += 1000;
        u.user->slotAddErrorToGui(QStringLiteral("docs"), SyncFileItem::Conflict,
                                  QStringLiteral("Conflict"), QString(),
                                  ErrorCategory::GenericError);
        u.user->slotAddError(QStringLiteral("docs"), QStringLiteral("Folder error"),
                             ErrorCategory::GenericError);
        // A row with an action is put in the list as a notification as well.
        QCOMPARE(u.model().rowCount(), 4);
        ActivityList rows = u.model().errorActivities();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(1).subject, u.folder->shortGuiLocalPath()); // no subject given
        QCOMPARE(rows.at(1).links.size(), 1);
        QCOMPARE(rows.at(1).links.constFirst().verb, QByteArray("FIX_CONFLICT_LOCALLY"));

        // Just before the first one's end: nothing goes.
        _wallNow += User::errorRowLifetimeMs - 1000 - 1;
        QMetaObject::invokeMethod(u.user, "slotCheckExpiredActivities");
        QCOMPARE(u.model().errorActivities().size(), 3);
        _wallNow += 1;
        QMetaObject::invokeMethod(u.user, "slotCheckExpiredActivities");
        rows = u.model().errorActivities();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(u.model().rowCount(), 3);
        QCOMPARE(rows.constLast().message, QStringLiteral("Conflict"));
        QVERIFY(u.user->expiryTimer().isActive());

        _wallNow += 1000;
        QMetaObject::invokeMethod(u.user, "slotCheckExpiredActivities");
        rows = u.model().errorActivities();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.constFirst().subject, QStringLiteral("Folder error"));
        // The folder's own error keeps the timer going until it leaves as well.
        QVERIFY(u.user->expiryTimer().isActive());
        u.model().removeActivityFromActivityList(rows.constFirst());
        QMetaObject::invokeMethod(u.user, "slotCheckExpiredActivities");
        QVERIFY(!u.user->expiryTimer().isActive());
    }

    // ---- progress of a run

    void testProgress()
    {
        UserFixture u;
        QVERIFY(u.setUp());
        Folder *second = u.addFolder(QStringLiteral("more"), QStringLiteral("More"));
        QVERIFY(second);
        const QString conflict = QStringLiteral("x (conflicted copy 2026-01-02 101112).txt");
        u.user->slotItemCompleted(QStringLiteral("docs"),
                                  item(conflict, SyncFileItem::Down, TARVO_INSTRUCTION_CONFLICT,
                                       SyncFileItem::Conflict, ItemTypeFile, "conflict"));
        u.user->slotItemCompleted(QStringLiteral("more"),
                                  item("other " + conflict, SyncFileItem::Down,
                                       TARVO_INSTRUCTION_CONFLICT, SyncFileItem::Conflict,
                                       ItemTypeFile, "conflict"));
        u.user->slotAddErrorToGui(QStringLiteral("docs"), SyncFileItem::Conflict,
                                  QStringLiteral("Conflict"), QStringLiteral("y.txt"),
                                  ErrorCategory::GenericError);
        QCOMPARE(u.model().errorActivities().size(), 3);

        // The end of a run reports the folder's conflicts.
        QSignalSpy conflicts(ProgressDispatcher::instance(), &ProgressDispatcher::folderConflicts);
        ProgressInfo done;
        done.currentStatus = ProgressInfo::Done;
        u.user->slotProgressInfo(QStringLiteral("docs"), done);
        QCOMPARE(conflicts.count(), 1);
        QCOMPARE(conflicts.at(0).at(0).toString(), QStringLiteral("docs"));
        QCOMPARE(conflicts.at(0).at(1).toStringList(), (QStringList{QString(), conflict}));

        // Discovery over the whole file system drops the folder's lasting error rows; the
        // expiring one and the other folder's stay.
        ProgressInfo reconciled;
        reconciled.currentStatus = ProgressInfo::Reconcile;
        QCOMPARE(u.folder->syncEngine().lastLocalDiscoveryStyle(),
                 LocalDiscoveryEnums::FilesystemOnly);
        u.user->slotProgressInfo(QStringLiteral("docs"), reconciled);
        const ActivityList rows = u.model().errorActivities();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).subject, QStringLiteral("y.txt"));
        QCOMPARE(rows.at(1).folderAlias, QStringLiteral("more"));
    }

    // A conflict solved by hand (here its conflict copy deleted, as keeping the server's version
    // does): the next run's discovery drops its row, and with the last conflict row the tray's
    // "Resolve conflicts" goes too, not only once a later run adds a row.
    void testSolvedConflictsLeaveTheStrip()
    {
        UserFixture u;
        QVERIFY(u.setUp());
        const QString conflict = QStringLiteral("x (conflicted copy 2026-01-02 101112).txt");
        u.writeLocal(conflict, "local side");
        u.user->slotItemCompleted(QStringLiteral("docs"),
                                  item(conflict, SyncFileItem::Down, TARVO_INSTRUCTION_CONFLICT,
                                       SyncFileItem::Conflict, ItemTypeFile, "conflict"));
        QVERIFY(u.model().hasSyncConflicts());
        QCOMPARE(u.model().allConflicts().size(), 1);
        QSignalSpy changed(&u.model(), &ActivityListModel::hasSyncConflictsChanged);

        QVERIFY(QFile::remove(u.folder->path() + conflict));
        ProgressInfo reconciled;
        reconciled.currentStatus = ProgressInfo::Reconcile;
        u.user->slotProgressInfo(QStringLiteral("docs"), reconciled);
        QVERIFY(u.model().allConflicts().isEmpty());
        QVERIFY(!u.model().hasSyncConflicts());
        QCOMPARE(changed.count(), 1);
    }

    // ---- folder menu

    void testGroupFolders_data()
    {
        QTest::addColumn<QStringList>("mountPoints");
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nested and single")
            << QStringList{"Team/Docs", "Shared"} << false
            << QStringList{"group|Shared||Shared", "group|Docs|Team|Team/Docs"};
        QTest::newRow("double slash and empty") << QStringList{"//Team//Deep/Er", "", "/"} << false
                                                << QStringList{"group|Er|Team/Deep|/Team/Deep/Er"};
        QTest::newRow("with the local folder first")
            << QStringList{"B", "A"} << true << QStringList{"local", "group|A||A", "group|B||B"};
        QTest::newRow("no group folders") << QStringList{} << true << QStringList{};
    }

    void testGroupFolders()
    {
        QFETCH(QStringList, mountPoints);
        QFETCH(bool, withFolder);
        QFETCH(QStringList, expected);
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), withFolder));
        Folder *folder = u.folder;
        User &user = *u.user;
        auto &f = u;
        QSignalSpy changed(&user, &User::groupFoldersChanged);
        f.handler().groupFolders().setMountPoints(mountPoints);
        f.handler().mergeCapabilities(FakeServer::GroupFolderService::capabilities());
        f.handler().clearRequestLog();
        f.refreshCapabilities();
        QTRY_VERIFY(!f.handler().requests("GET", FakeServer::GroupFolderService::path).isEmpty());
        const auto request
            = f.handler().requests("GET", FakeServer::GroupFolderService::path).constFirst();
        QCOMPARE(request.url.query(), QStringLiteral("format=json&applicable=1"));
        QCOMPARE(request.header("OCS-APIREQUEST"), QByteArray("true"));
        if (expected.isEmpty()) {
            QTest::qWait(50);
            QCOMPARE(changed.count(), 0);
            QVERIFY(user.groupFolders().isEmpty());
            return;
        }
        QTRY_COMPARE(changed.count(), 1);
        if (withFolder) {
            QStringList parts = folder->path().split('/', Qt::SkipEmptyParts);
            parts.removeLast();
            expected[0] = QStringLiteral("local|%1|%2|%3")
                              .arg(folder->shortGuiLocalPath(), parts.join('/'), folder->path());
        }
        QCOMPARE(entries(user.groupFolders()), expected);
        QCOMPARE(user.property("groupFolders").toList().size(), expected.size());
    }

    void testGroupFoldersChange()
    {
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), false));
        User &user = *u.user;
        auto &f = u;
        QSignalSpy changed(&user, &User::groupFoldersChanged);
        auto &app = f.handler().groupFolders();
        app.setMountPoints({"Team/Docs", "Shared"});
        f.handler().mergeCapabilities(FakeServer::GroupFolderService::capabilities());
        f.refreshCapabilities();
        QTRY_COMPARE(changed.count(), 1);

        // Until the user has read the answer, whether or not it changes anything.
        const auto fetchAgain = [&] {
            const AnsweredRequests answered(f.state->account()->networkAccessManager(),
                                            QLatin1String(FakeServer::GroupFolderService::path));
            user.slotFetchGroupFolders();
            QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, TestUtils::roundTripWaitMs());
        };
        // The same folders in another order: sorted, nothing changed.
        app.setMountPoints({"Shared", "Team/Docs"});
        fetchAgain();
        QCOMPARE(changed.count(), 1);
        // One renamed: changed.
        app.setMountPoints({"Shared", "Team/Papers"});
        fetchAgain();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(entries(user.groupFolders()).constLast(),
                 QStringLiteral("group|Papers|Team|Team/Papers"));

        // A reply that is not JSON, or a failure, leaves no entry.
        app.setAnswer(FakeServer::FakeResponse(200, "<html>nope</html>", "text/html"));
        fetchAgain();
        QCOMPARE(changed.count(), 3);
        QVERIFY(user.groupFolders().isEmpty());
        app.setAnswer(std::nullopt);
        fetchAgain();
        QCOMPARE(changed.count(), 4);
        app.setAnswer(FakeServer::FakeResponse(500, "broken"));
        fetchAgain();
        QCOMPARE(changed.count(), 5);
        QVERIFY(user.groupFolders().isEmpty());

        // The app going away clears the entries without a request.
        app.setAnswer(std::nullopt);
        fetchAgain();
        QCOMPARE(changed.count(), 6);
        const auto requests = f.handler().requests("GET", FakeServer::GroupFolderService::path);
        f.handler().mergeCapabilities(FakeServer::GroupFolderService::capabilities(false));
        f.refreshCapabilities();
        QCOMPARE(changed.count(), 7);
        QVERIFY(user.groupFolders().isEmpty());
        QTest::qWait(20);
        QCOMPARE(f.handler().requests("GET", FakeServer::GroupFolderService::path).size(),
                 requests.size());
    }

    void testOpenFolder()
    {
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/Sync")));
        QVERIFY(QDir().mkpath(u.folder->path() + "Team/Docs"));
        SyncJournalFileRecord record;
        record._path = "Team/Docs";
        record._type = ItemTypeDirectory;
        record._fileId = "123";
        record._etag = "e";
        record._remotePerm = RemotePermissions::fromDbValue("RDNVCK");
        QVERIFY(u.folder->journalDb()->setFileRecord(record));

        u.user->openFolderLocallyOrInBrowser(QStringLiteral("/Sync/Team/Docs"));
        QCOMPARE(_opened.opened, QList<QUrl>{QUrl::fromLocalFile(u.folder->path() + "Team/Docs")});

        _opened.opened.clear();
        u.user->openFolderLocallyOrInBrowser(QStringLiteral("/Other/Place"));
        QCOMPARE(_opened.opened.size(), 1);
        const QUrl browser = _opened.opened.constFirst();
        QCOMPARE(browser.toString(QUrl::RemoveQuery),
                 u.account()->url().toString() + "/index.php/apps/files/");
        QCOMPARE(QUrlQuery(browser).queryItemValue("dir", QUrl::FullyDecoded),
                 QStringLiteral("/Other/Place"));
    }

    // ---- the refresh cycle against the test server

    void testRefreshCycle_data()
    {
        QTest::addColumn<bool>("etags");
        QTest::newRow("with ETags") << true;
        // No answer is skipped for a server that sends none.
        QTest::newRow("without ETags") << false;
    }

    void testRefreshCycle()
    {
        QFETCH(bool, etags);
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), false));
        auto &service = u.handler().notifications();
        service.setEtagsEnabled(etags);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        service.setNotifications(u.server.login(),
                                 QJsonArray{FakeServer::NotificationService::notification(7, now),
                                            FakeServer::NotificationService::notification(5, now)});
        QTRY_VERIFY(!u.user->isNotificationFetchRunning());
        service.clearRequests();
        QSignalSpy guiLog(Logger::instance(), &Logger::guiLog);
        const auto listRequests = [&] {
            int count = 0;
            for (const auto &request : service.requests())
                count += request.verb == "GET" ? 1 : 0;
            return count;
        };

        // Only the notices of notifications count: the account may tell of other things.
        const auto titles = [&] {
            QStringList shown;
            for (const auto &call : guiLog) {
                if (call.at(0).toString().startsWith(QLatin1String("Notification ")))
                    shown.append(call.at(0).toString());
            }
            return shown;
        };
        u.user->slotRefresh();
        QTRY_COMPARE(titles(), (QStringList{"Notification 7", "Notification 5"}));
        QTRY_VERIFY(!u.user->isNotificationFetchRunning());
        QCOMPARE(listRequests(), 1);

        // Within the throttle nothing is fetched.
        _steadyNow += User::fetchThrottleMs - 1;
        u.user->slotRefresh();
        QTest::qWait(50);
        QCOMPARE(listRequests(), 1);

        // Later: fetched again, with the stored ETag when the server sends them; shown ids stay
        // quiet, a new one is shown.
        service.addNotification(u.server.login(),
                                FakeServer::NotificationService::notification(9, now));
        _steadyNow += 1;
        const QByteArray stored = u.state->notificationsEtagResponseHeader();
        u.user->slotRefresh();
        QTRY_COMPARE(listRequests(), 2);
        QTRY_COMPARE(titles().size(), 3);
        QCOMPARE(titles().constLast(), QStringLiteral("Notification 9"));
        const auto second = service.requests().constLast();
        QCOMPARE(FakeServer::headerValue(second.headers, "If-None-Match"), stored);
        QTRY_VERIFY(!u.user->isNotificationFetchRunning());

        // Nothing new: no notice (a 304 with ETags).
        _steadyNow += User::fetchThrottleMs;
        u.user->slotRefresh();
        QTRY_COMPARE(listRequests(), 3);
        QTRY_VERIFY(!u.user->isNotificationFetchRunning());
        QCOMPARE(titles().size(), 3);

        // A refresh without the throttle (a push, a state change) while a fetch is under way
        // starts no second one, and nothing is shown twice.
        service.addNotification(u.server.login(),
                                FakeServer::NotificationService::notification(11, now));
        _steadyNow += User::fetchThrottleMs;
        u.user->slotRefresh();
        QVERIFY(u.user->isNotificationFetchRunning());
        u.user->slotRefreshImmediately();
        QTRY_VERIFY(!u.user->isNotificationFetchRunning());
        QTest::qWait(50);
        QCOMPARE(listRequests(), 4);
        QCOMPARE(
            titles(),
            (QStringList{"Notification 7", "Notification 5", "Notification 9", "Notification 11"}));

        // Without push the refresh timer runs at the configured interval.
        u.user->setNotificationRefreshInterval(std::chrono::milliseconds(60000));
        QVERIFY(u.user->refreshTimer().isActive());
        QCOMPARE(u.user->refreshTimer().interval(), 60000);
    }

    // An action goes to the account's server and, done, removes its row: found by its identity,
    // although the rows before it changed while the request was under way.
    void testNotificationActions()
    {
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), false));
        QTRY_VERIFY(!u.user->isNotificationFetchRunning());
        auto &service = u.handler().notifications();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        service.setNotifications(
            u.server.login(),
            QJsonArray{FakeServer::NotificationService::notification(17, now),
                       FakeServer::NotificationService::notification(18, now)});
        service.clearRequests();
        ActivityListModel &model = u.model();
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        Activity before = notification(16, "Before", true);
        Activity target = notification(17, "Target", true);
        Activity after = notification(18, "After", true);
        for (const Activity &row : {before, target, after})
            model.addNotificationToActivityList(row);

        const QString link = u.server.url().toString()
            + FakeServer::NotificationService::actionPath(17, QStringLiteral("accept"));
        u.handler().injectDelay("POST", FakeServer::NotificationService::actionPath(17, "accept"),
                                200);
        u.user->slotSendNotificationRequest(u.accountName(), link, "POST", target);
        QCOMPARE(u.user->pendingNotificationRequests(), 1);
        // A fetch waits while an action is under way.
        u.user->slotRefreshNotifications();
        QVERIFY(!u.user->isNotificationFetchRunning());
        model.removeActivityFromActivityList(before);
        QTRY_COMPARE(u.user->pendingNotificationRequests(), 0);
        QTRY_COMPARE(model.rowCount(), 1);
        QCOMPARE(rowsOf(model).constFirst().id, 18);
        // The account's own fetches of the list may come in between: only actions count here.
        const auto actions = [&] {
            QList<QByteArray> verbs;
            for (const auto &request : service.requests()) {
                if (request.verb != "GET")
                    verbs.append(request.verb);
            }
            return verbs;
        };
        QCOMPARE(actions(), QList<QByteArray>{"POST"});

        // Refused before anything is sent: another server, a verb outside the four.
        const QString elsewhere = QStringLiteral("http://elsewhere.invalid/ocs/v2.php/x");
        u.user->slotSendNotificationRequest(u.accountName(), elsewhere, "POST", after);
        u.user->slotSendNotificationRequest(u.accountName(), link, "PATCH", after);
        u.user->slotSendNotificationRequest(QStringLiteral("nobody@nowhere"), link, "POST", after);
        QCOMPARE(u.user->pendingNotificationRequests(), 0);

        // A failure is reported twice (network error, then finish) but counted once; the row
        // stays.
        const QString failing = u.server.url().toString()
            + FakeServer::NotificationService::actionPath(18, QStringLiteral("accept"));
        u.handler().injectError("POST", FakeServer::NotificationService::actionPath(18, "accept"),
                                500);
        u.user->slotSendNotificationRequest(u.accountName(), failing, "POST", after);
        QCOMPARE(u.user->pendingNotificationRequests(), 1);
        QTRY_COMPARE(u.user->pendingNotificationRequests(), 0);
        QTest::qWait(50);
        QCOMPARE(u.user->pendingNotificationRequests(), 0);
        QCOMPARE(model.rowCount(), 1);
        u.user->slotRefreshNotifications();
        QVERIFY(u.user->isNotificationFetchRunning());
    }

    // A chat reply marks its row once the server took it, found by its activity.
    void testChatReply()
    {
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), false));
        std::function<void(const QString &)> done;
        QStringList sent;
        User::TrayHooks hooks;
        hooks.sendTalkReply
            = [&](const AccountStatePtr &, const QString &token, const QString &message,
                  const QString &replyTo, std::function<void(const QString &)> whenSent,
                  std::function<void()>) {
                  sent << token << message << replyTo;
                  done = std::move(whenSent);
              };
        User::setTrayHooks(hooks);
        ActivityListModel &model = u.model();
        Activity first = notification(30, "First", true, "chat");
        Activity chat = notification(31, "Chat", true, "chat");
        model.addNotificationToActivityList(first);
        model.addNotificationToActivityList(chat);
        emit u.user->sendReplyMessage(1, QStringLiteral("tok"), QStringLiteral("hi"),
                                      QStringLiteral("77"));
        QCOMPARE(sent, (QStringList{"tok", "hi", "77"}));
        QVERIFY(done);
        model.removeActivityFromActivityList(first);
        done(QStringLiteral("hi"));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0).data(ActivityListModel::TalkNotificationMessageSentRole).toString(),
                 QStringLiteral("hi"));
    }

    // A reply that did not reach the room leaves every row unanswered and is reported by the
    // room and the message answered; with nothing to send it, it fails at once.
    void testChatReplyFailed_data()
    {
        QTest::addColumn<bool>("sender");
        QTest::newRow("refused by the server") << true;
        QTest::newRow("nothing to send it") << false;
    }

    void testChatReplyFailed()
    {
        QFETCH(bool, sender);
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), false));
        std::function<void()> fail;
        User::TrayHooks hooks;
        if (sender) {
            hooks.sendTalkReply
                = [&](const AccountStatePtr &, const QString &, const QString &, const QString &,
                      std::function<void(const QString &)>,
                      std::function<void()> whenFailed) { fail = std::move(whenFailed); };
        }
        User::setTrayHooks(hooks);
        ActivityListModel &model = u.model();
        model.addNotificationToActivityList(notification(32, "Chat", true, "chat"));
        QSignalSpy failed(u.user, &User::replyMessageFailed);
        emit u.user->sendReplyMessage(0, QStringLiteral("tok"), QStringLiteral("hi"),
                                      QStringLiteral("77"));
        if (sender) {
            QVERIFY(fail);
            QCOMPARE(failed.size(), 0);
            fail();
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("tok"));
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("77"));
        QCOMPARE(model.index(0).data(ActivityListModel::TalkNotificationMessageSentRole).toString(),
                 QString());
    }

    // ---- desktop notices of server notifications

    void testNotificationDisplay_data()
    {
        QTest::addColumn<ActivityList>("list");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QList<qint64>>("rows"); // ids of the rows the activity list gains
        QTest::newRow("one plain")
            << ActivityList{notification(1, "One")} << QStringList{"One"} << QList<qint64>{};
        QTest::newRow("two, one with an action")
            << ActivityList{notification(1, "One"), notification(2, "Two", true)}
            << QStringList{"One", "Two"} << QList<qint64>{2};
        QTest::newRow("three: a summary")
            << ActivityList{notification(1, "One"), notification(2, "Two", true),
                            notification(3, "Three")}
            << QStringList{"3 notifications"} << QList<qint64>{1, 2, 3};
        Activity quiet = notification(4, "Quiet");
        quiet.shouldNotify = false;
        QTest::newRow("three, one not to notify")
            << ActivityList{notification(1, "One"), quiet, notification(3, "Three")}
            << QStringList{"One", "Three"} << QList<qint64>{};
        Activity chat = notification(5, "Chat", false, "chat");
        chat.talkNotificationData.conversationToken = QStringLiteral("tok");
        chat.talkNotificationData.messageId = QStringLiteral("77");
        Activity chatWithoutMessage = notification(6, "Chat 2", false, "chat");
        chatWithoutMessage.message = QStringLiteral("hello");
        QTest::newRow("chats") << ActivityList{chat, chatWithoutMessage} << QStringList{"Chat 2"}
                               << QList<qint64>{5};
    }

    void testNotificationDisplay()
    {
        QFETCH(ActivityList, list);
        QFETCH(QStringList, notices);
        QFETCH(QList<qint64>, rows);
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), false));
        User &user = *u.user;
        const QString name = u.accountName();
        QAbstractItemModelTester tester(user.getActivityModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy guiLog(Logger::instance(), &Logger::guiLog);
        for (Activity &activity : list)
            activity.accountName = name;
        user.slotBuildNotificationDisplay(list);
        QStringList titles;
        for (const auto &call : guiLog)
            titles.append(call.at(0).toString());
        QCOMPARE(titles, notices);
        QList<qint64> ids;
        for (const Activity &row : rowsOf(*user.getActivityModel()))
            ids.append(row.id);
        QCOMPARE(ids, rows);
        if (QByteArray(QTest::currentDataTag()) == "chats")
            QCOMPARE(_talkMessages, QStringList{"Chat||tok|77"});

        // The same list again: each id is shown once.
        guiLog.clear();
        user.slotBuildNotificationDisplay(list);
        QCOMPARE(guiLog.count(), 0);
    }

    // Ids are remembered while notices keep coming within the hour; after more than an hour
    // without any, an id may be shown again.
    void testNotifiedIdsAreForgotten()
    {
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), false));
        User &user = *u.user;
        const QString name = u.accountName();
        QSignalSpy guiLog(Logger::instance(), &Logger::guiLog);
        user.slotBuildNotificationDisplay({notification(1, "One")});
        _steadyNow += User::notifiedIdsLifetimeMs - 1;
        user.slotBuildNotificationDisplay({notification(2, "Two")});
        _steadyNow += User::notifiedIdsLifetimeMs;
        user.slotBuildNotificationDisplay({notification(1, "One")});
        QCOMPARE(guiLog.count(), 2);
        _steadyNow += 1;
        user.slotBuildNotificationDisplay({notification(1, "One")});
        QCOMPARE(guiLog.count(), 3);
        QVERIFY(!user.notificationAllowed(1));
        QVERIFY(user.notificationAllowed(2));
    }

    void testNoticesSwitchedOff()
    {
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), false));
        User &user = *u.user;
        const QString name = u.accountName();
        QSignalSpy guiLog(Logger::instance(), &Logger::guiLog);
        ConfigFile cfg;
        cfg.setOptionalServerNotifications(false);
        Activity call = notification(9, "Call", false, "call");
        user.slotBuildNotificationDisplay({notification(1, "One"), notification(2, "Two", true)});
        user.slotBuildIncomingCallDialogs({call});
        QCOMPARE(guiLog.count(), 0);
        QVERIFY(_callDialogs.isEmpty());
        QVERIFY(!user.notificationAllowed(1));
        cfg.setOptionalServerNotifications(true);
        QVERIFY(user.notificationAllowed(1));

        cfg.setShowChatNotifications(false);
        Activity chat = notification(5, "Chat", false, "chat");
        chat.talkNotificationData.messageId = QStringLiteral("77");
        user.slotBuildNotificationDisplay({chat});
        QCOMPARE(guiLog.count(), 0);
        QVERIFY(_talkMessages.isEmpty());
        cfg.setShowChatNotifications(true);

        cfg.setShowCallNotifications(false);
        user.slotBuildIncomingCallDialogs({call});
        QVERIFY(_callDialogs.isEmpty());
        cfg.setShowCallNotifications(true);
        Activity silentCall = notification(10, "Silent", false, "call");
        silentCall.shouldNotify = false;
        user.slotBuildIncomingCallDialogs({call, silentCall});
        QCOMPARE(_callDialogs.size(), 1);
        QCOMPARE(_callDialogs.constFirst().id, 9);
        // Without a tray nothing opens.
        User::setTrayHooks({});
        user.slotBuildIncomingCallDialogs({call});
        QCOMPARE(_callDialogs.size(), 1);
    }

    // Fewer chat and call notifications than the last list: rows no longer listed go.
    void testSeenChatsLeave()
    {
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), false));
        User &user = *u.user;
        const QString name = u.accountName();
        Activity chat = notification(5, "Chat", false, "chat");
        chat.talkNotificationData.messageId = QStringLiteral("77");
        Activity call = notification(6, "Call", true, "call");
        user.slotBuildNotificationDisplay({chat, call});
        QCOMPARE(user.getActivityModel()->rowCount(), 2);
        user.slotBuildNotificationDisplay({chat, call, notification(7, "Plain")});
        QCOMPARE(user.getActivityModel()->rowCount(), 2);
        user.slotBuildNotificationDisplay({chat});
        QCOMPARE(user.getActivityModel()->rowCount(), 1);
        QCOMPARE(rowsOf(*user.getActivityModel()).constFirst().id, 5);
    }

    // ---- push notifications

    // Once the account's push service is ready the refresh timer stops; the server's change
    // messages bring the notifications, and the activities while the tray window is open; a
    // refresh fetches activities only. When the push connection breaks, the timer runs again at
    // the configured interval.
    void testPushNotifications()
    {
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), false));
        User &user = *u.user;
        user.setNotificationRefreshInterval(std::chrono::milliseconds(60000));
        QVERIFY(user.refreshTimer().isActive());

        FakeServer::FakePushServer push;
        QVERIFY(push.listen());
        u.handler().mergeCapabilities(QJsonObject{
            {QStringLiteral("activity"),
             QJsonObject{{QStringLiteral("apiv2"), QJsonArray{"filters", "rich-strings"}}}},
            {QStringLiteral("notify_push"),
             QJsonObject{
                 {QStringLiteral("type"), QJsonArray{"files", "activities", "notifications"}},
                 {QStringLiteral("endpoints"),
                  QJsonObject{{QStringLiteral("websocket"), push.url().toString()}}}}}});
        QSignalSpy ready(u.account().data(), &Account::pushNotificationsReady);
        u.refreshCapabilities();
        QVERIFY(ready.wait(10000));
        QVERIFY(!user.refreshTimer().isActive());
        user.setNotificationRefreshInterval(std::chrono::milliseconds(60000));
        QVERIFY(!user.refreshTimer().isActive());

        auto &notifications = u.handler().notifications();
        auto &activities = u.handler().activities();
        ActivityListModel &model = u.model();
        QTRY_VERIFY(!user.isNotificationFetchRunning());
        QTRY_VERIFY(!model.currentlyFetching());
        notifications.clearRequests();
        activities.clearFetches();
        QSignalSpy guiLog(Logger::instance(), &Logger::guiLog);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        notifications.setNotifications(
            u.server.login(), QJsonArray{FakeServer::NotificationService::notification(7, now)});
        push.sendToAll(QStringLiteral("notify_notification"));
        QTRY_COMPARE(notificationNotices(guiLog), QStringList{"Notification 7"});
        QCOMPARE(notificationListRequests(notifications), 1);
        QVERIFY(activities.fetches().isEmpty());

        push.sendToAll(QStringLiteral("notify_activity"));
        QTRY_COMPARE(activities.fetches().size(), 1);
        QTRY_VERIFY(!model.currentlyFetching());

        // With the tray window closed a change of activities fetches nothing; the messages
        // arrive in order, so once the notifications are fetched the activity message was read.
        User::TrayHooks closed;
        closed.isOpen = [] { return false; };
        User::setTrayHooks(closed);
        QTRY_VERIFY(!user.isNotificationFetchRunning());
        push.sendToAll(QStringLiteral("notify_activity"));
        push.sendToAll(QStringLiteral("notify_notification"));
        QTRY_COMPARE(notificationListRequests(notifications), 2);
        QCOMPARE(activities.fetches().size(), 1);

        // A refresh reloads the activities of the open window and no notifications, whatever
        // the throttle says.
        User::TrayHooks open;
        open.isOpen = [] { return true; };
        User::setTrayHooks(open);
        QTRY_VERIFY(!user.isNotificationFetchRunning());
        _steadyNow += User::fetchThrottleMs;
        user.slotRefresh();
        QTRY_COMPARE(activities.fetches().size(), 2);
        QCOMPARE(notificationListRequests(notifications), 2);

        QSignalSpy disabled(u.account().data(), &Account::pushNotificationsDisabled);
        push.abortAll();
        QVERIFY(disabled.wait(10000));
        QVERIFY(user.refreshTimer().isActive());
        QCOMPARE(user.refreshTimer().interval(),
                 int(ConfigFile().notificationRefreshInterval().count()));
    }

    // ---- notifications of the folder code

    // A folder grown past the size limit asks, through its account's user, whether to go on
    // syncing it: one row with its actions, added once per folder path; the last action does
    // its work on the folder's lists. A folder of another account adds nothing here.
    void testFolderNotification_data()
    {
        QTest::addColumn<bool>("stopSyncing");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("still syncing") << false << QStringList{"Keep syncing", "Stop syncing"};
        QTest::newRow("syncing stopped") << true << QStringList{"Keep syncing"};
    }

    void testFolderNotification()
    {
        QFETCH(bool, stopSyncing);
        QFETCH(QStringList, labels);
        UserFixture u;
        QVERIFY(u.setUp());
        ConfigFile config;
        const bool stoppedBefore = config.stopSyncingExistingFoldersOverLimit();
        config.setStopSyncingExistingFoldersOverLimit(stopSyncing);
        ActivityListModel &model = u.model();
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);

        emit u.folder->syncEngine().existingFolderNowBig(QStringLiteral("big"));
        config.setStopSyncingExistingFoldersOverLimit(stoppedBefore);
        const ActivityList rows = rowsOf(model);
        QCOMPARE(rows.size(), 1);
        const Activity row = rows.constFirst();
        const QString file = u.folder->cleanPath() + QStringLiteral("/big/");
        QCOMPARE(row.type, Activity::NotificationType);
        QCOMPARE(
            row.subject,
            QStringLiteral("The folder big has surpassed the set folder size limit of 500MB."));
        QCOMPARE(row.message, QStringLiteral("Would you like to stop syncing this folder?"));
        QCOMPARE(row.accountName, u.accountName());
        QCOMPARE(row.folderAlias, QStringLiteral("docs"));
        QCOMPARE(row.filePath, file);
        QCOMPARE(row.id, qint64(qHash(file, 0)));
        QStringList shownLabels;
        for (const ActivityLink &link : row.links)
            shownLabels.append(link.label);
        QCOMPARE(shownLabels, labels);

        // Once per id.
        u.user->slotAddNotification(u.folder, row);
        QCOMPARE(model.rowCount(), 1);

        // Another account's folder cannot add to this user's list.
        const AccountStatePtr other = u.addAccount();
        FolderDefinition definition;
        definition.alias = QStringLiteral("other");
        QDir().mkpath(u.dir.filePath(QStringLiteral("Other")));
        definition.localPath = FolderDefinition::prepareLocalPath(u.dir.filePath("Other"));
        definition.targetPath = FolderDefinition::prepareTargetPath(QStringLiteral("/"));
        definition.journalPath = definition.defaultJournalPath(other->account());
        Folder *otherFolder = u.folderMan.addFolder(other.data(), definition);
        QVERIFY(otherFolder);
        Activity foreign = row;
        foreign.id = row.id + 1;
        u.user->slotAddNotification(otherFolder, foreign);
        u.user->slotAddNotification(nullptr, foreign);
        QCOMPARE(model.rowCount(), 1);

        // The last action: "Stop syncing" puts the folder on the block list, "Keep syncing" on
        // the allow list; either way the question goes.
        model.slotTriggerAction(0, int(labels.size()) - 1);
        QCOMPARE(model.rowCount(), 0);
        bool ok = false;
        const auto list = u.folder->journalDb()->getSelectiveSyncList(
            stopSyncing ? SyncJournalDb::SelectiveSyncAllowList
                        : SyncJournalDb::SelectiveSyncBlockList,
            &ok);
        QVERIFY(ok);
        QCOMPARE(list, QStringList{"big/"});
    }

    // ---- sync now, log out and log in

    // "Sync now" of the tray window: the account's folder, paused and with a blocked file, is
    // unpaused, its blocks are wiped and it runs at once, bringing the server's file. A user
    // without a folder leaves the queue alone.
    void testForceSyncNow()
    {
        UserFixture u;
        QVERIFY(u.setUp());
        u.handler().tree().insertFile(QStringLiteral("welcome.txt"), QByteArray("hello"));
        SyncJournalErrorBlacklistRecord blocked;
        blocked._file = QStringLiteral("blocked.txt");
        blocked._errorString = QStringLiteral("refused");
        blocked._lastTryModtime = 1;
        blocked._lastTryTime = QDateTime::currentSecsSinceEpoch();
        blocked._ignoreDuration = 3600;
        u.folder->journalDb()->setErrorBlacklistEntry(blocked);
        QVERIFY(u.folder->journalDb()->errorBlacklistEntry(blocked._file).isValid());
        u.folder->setSyncPaused(true);
        u.folderMan.setSyncEnabled(true);

        const AccountStatePtr bare = u.addAccount();
        User *bareUser = UserModel::instance()->userForAccountState(bare.data());
        QVERIFY(bareUser);
        QSignalSpy queued(&u.folderMan, &FolderMan::scheduleQueueChanged);
        bareUser->forceSyncNow();
        QVERIFY(queued.isEmpty());

        u.user->forceSyncNow();
        QVERIFY(!u.folder->syncPaused());
        QVERIFY(!u.folder->journalDb()->errorBlacklistEntry(blocked._file).isValid());
        QVERIFY(!queued.isEmpty());
        const QString arrived = u.folder->path() + QStringLiteral("welcome.txt");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(arrived), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!u.folder->isBusy(), 30000);
        QFile file(arrived);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("hello"));
    }

    // The account menu's log out forgets the app password, and the user shows as signed out;
    // log in starts a connection check, which asks the person to log in again, and once the
    // login comes back the user fetches its notifications at once. Rows outside the list do
    // nothing.
    void testLogoutAndLogin()
    {
        UserFixture u;
        QVERIFY(u.setUp(QStringLiteral("/"), false));
        auto *users = UserModel::instance();
        const int row = users->indexOfAccountState(u.state.data());
        QVERIFY(row >= 0);
        QVERIFY(users->isUserConnected(row));
        users->logout(users->numUsers());
        users->login(-1);
        QVERIFY(u.user->isConnected());

        QSignalSpy changed(u.user, &User::accountStateChanged);
        users->logout(row);
        QCOMPARE(u.state->state(), AccountState::SignedOut);
        QVERIFY(!u.user->isConnected());
        QVERIFY(!users->isUserConnected(row));
        QVERIFY(!changed.isEmpty());
        QVERIFY(!u.account()->credentials()->ready());

        auto &service = u.handler().notifications();
        QTRY_VERIFY(!u.user->isNotificationFetchRunning());
        service.clearRequests();
        _steadyNow += User::fetchThrottleMs;
        u.user->slotRefresh();
        QCOMPARE(notificationListRequests(service), 0);

        const QDateTime now = QDateTime::currentDateTimeUtc();
        service.setNotifications(
            u.server.login(), QJsonArray{FakeServer::NotificationService::notification(21, now)});
        QSignalSpy guiLog(Logger::instance(), &Logger::guiLog);
        users->login(row);
        QVERIFY(u.state->state() != AccountState::SignedOut);
        WebFlowCredentialsDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (dialog =
                 [] {
                     for (QWidget *widget : QApplication::topLevelWidgets()) {
                         if (auto *found = qobject_cast<WebFlowCredentialsDialog *>(widget);
                             found && found->isVisible())
                             return found;
                     }
                     return static_cast<WebFlowCredentialsDialog *>(nullptr);
                 }()),
            30000);
        // The person logs in again in the browser: the login flow hands back the app password.
        emit dialog->urlCatched(u.server.login(), u.server.appPassword(), u.server.url().host());
        QVERIFY(waitForState(u.state, AccountState::Connected));
        QVERIFY(u.user->isConnected());
        QVERIFY(users->isUserConnected(row));
        QTRY_COMPARE(notificationNotices(guiLog), QStringList{"Notification 21"});
    }
};

QTEST_MAIN(TestTrayUser)
#include "testtrayuser.moc"
