// The file lock job against the test server's user locks, with a real journal and real
// local files.

#include "config/configfile.h"
#include "loopbackaccount.h"
#include "ocs/lockfilejobs.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"

#include "lockresponder.h"
#include "webdavnamespaces.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ZAV;
using namespace FakeServer;

using LockStatus = SyncFileItem::LockStatus;
using LockOwnerType = SyncFileItem::LockOwnerType;

namespace {

// The trailing slash counts. The journal path is the job path with as many characters cut off the
// front as this string has: 11 here, so "/Documents/report.odt" becomes "report.odt".
const QString remoteFolder = QStringLiteral("/Documents/");
const QString fileName = QStringLiteral("report.odt");
const QString serverPath = QStringLiteral("Documents/report.odt"); // below the files root
const QString jobPath = QStringLiteral("/Documents/report.odt"); // below the WebDAV root

// What the job reported.
struct Outcome
{
    // Set by either signal, so a run that timed out (done false) can be told from one that
    // reported a failure (done true, success false).
    bool done = false;
    bool success = false;
    // The -1 means that no error was reported. It can't be 0, because 0 is what the job reports
    // when the connection ended without an HTTP answer.
    int httpErrorCode = -1;
    QString errorString;
    QString lockOwnerName;
};

// A lock reply as the server words it; empty optional fields are left out.
struct LockReply
{
    // The defaults describe a valid user lock held by "admin", the account's own user, so a test
    // row states only what differs. The numbers are strings so that rows can also send text that
    // doesn't parse.
    QString lock = QStringLiteral("1");
    QString ownerType = QStringLiteral("0");
    QString owner = QStringLiteral("admin");
    QString displayName = QStringLiteral("Admin");
    QString editor;
    QString time = QStringLiteral("1704873600");
    QString timeout = QStringLiteral("1800");
    QString token = QStringLiteral("token-1");
    // Quoted as in an HTTP ETag, while the journal is expected to hold it bare, as e-after.
    QString etag = QStringLiteral("\"e-after\"");

    // Builds a single d:prop element with the lock fields in the hx namespace and the ETag in the
    // DAV one. The result serves as the body of injected answers, successes and errors alike.
    QByteArray toXml() const
    {
        QString body = QStringLiteral("<?xml version=\"1.0\"?>\n<d:prop xmlns:d=\"DAV:\" "
                                      "xmlns:hx=\"%1\">")
                           .arg(QLatin1String(WebDav::hxNamespace));
        auto add = [&body](const char *name, const QString &value, const char *prefix = "hx") {
            // Null, not empty, leaves an element out: a string that is empty but not null would
            // still be written, as an element without text. Rows therefore drop a field by
            // assigning QString() or calling clear(), which both give a null string.
            if (!value.isNull())
                body += QStringLiteral("<%1:%2>%3</%1:%2>")
                            .arg(QLatin1String(prefix), QLatin1String(name), value.toHtmlEscaped());
        };
        add("lock", lock);
        add("lock-owner-type", ownerType);
        add("lock-owner", owner);
        add("lock-owner-displayname", displayName);
        add("lock-owner-editor", editor);
        add("lock-time", time);
        add("lock-timeout", timeout);
        add("lock-token", token);
        add("getetag", etag, "d");
        return (body + QStringLiteral("</d:prop>\n")).toUtf8();
    }
};

// Looks at the owner's write bit instead of trying to open the file, so the answer is the same for
// a user whom permissions don't stop from writing.
bool isWritable(const QString &path)
{
    return QFile::permissions(path) & QFile::WriteOwner;
}

} // namespace

// Needed for LockReply to be a test data column and to be read back with QFETCH. The macro has to
// stand at global scope, after the complete type, hence its place between the unnamed namespace
// and the class.
Q_DECLARE_METATYPE(LockReply)

class TestLockFileJobs : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole test run, unlike the members below, which init() creates anew for each
    // test function and data row.
    QTemporaryDir _configDir;
    std::unique_ptr<LoopbackAccount> _server;
    std::unique_ptr<QTemporaryDir> _localFolder;
    std::unique_ptr<QTemporaryDir> _journalFolder;
    std::unique_ptr<SyncJournalDb> _journal;

    FakeServerHandler &handler() { return _server->handler(); }
    // The pointer leads into the server's own tree, so tests can both read the present state and
    // change it, the lock included, without sending a request.
    ServerItem *serverFile(const QString &path = serverPath) { return handler().tree().find(path); }
    QString localPath(const QString &relative = fileName) const
    {
        return _localFolder->path() + QLatin1Char('/') + relative;
    }
    // Turns a path below the files root into the form that the request log and the injected faults
    // use.
    QString davPath(const QString &path = serverPath) { return handler().davPath(path); }

    SyncJournalFileRecord record(const QString &path = fileName)
    {
        // For a path without a journal row the result is a record whose isValid() is false;
        // testLockedFileWithoutRecord checks for just that.
        SyncJournalFileRecord result;
        if (!_journal->getFileRecord(path, &result))
            qWarning() << "cannot read the journal record of" << path;
        return result;
    }

    // A journal record and a local file for a server file, as a finished run leaves them.
    bool addSyncedFile(const QString &journalPath, const QString &serverFilePath)
    {
        // Copies content and metadata from the server item so that both sides start out equal.
        // Opening the file creates it but not its parent folder, so a journal path with a folder
        // in it needs that folder first, as testJournalPath does with mkpath.
        const ServerItem *item = serverFile(serverFilePath);
        QFile file(localPath(journalPath));
        if (!item || !file.open(QIODevice::WriteOnly) || file.write(item->content) < 0)
            return false;
        // Closing flushes the buffered content, so the file is complete on disk before a job
        // changes its permissions.
        file.close();
        SyncJournalFileRecord rec;
        rec._path = journalPath.toUtf8();
        rec._type = ItemTypeFile;
        // The server tree keeps the ETag without quotes and the journal holds it the same way.
        rec._etag = item->etag;
        rec._fileId = item->id;
        rec._fileSize = item->size();
        rec._modtime = item->mtime;
        rec._remotePerm = RemotePermissions::fromDbValue(item->permissions.toUtf8());
        return bool(_journal->setFileRecord(rec));
    }

    // Runs one job to its end and returns what it reported. The trailing parameters treat null as
    // "use the default": a null localSyncPath becomes the local folder with a final slash, a null
    // etag the server's current one. Callers can thus pass {} to skip one and still set the next.
    // Timeouts only print a warning, so callers need to check done, success or the error code.
    Outcome run(LockStatus state, LockOwnerType ownerType = LockOwnerType::UserLock,
                const QString &path = jobPath, const QString &remoteSyncPath = remoteFolder,
                QString localSyncPath = QString(), const QString &etag = QString())
    {
        if (localSyncPath.isNull())
            localSyncPath = _localFolder->path() + QLatin1Char('/');
        // The default ETag is that of report.odt whatever path is being locked, since serverFile()
        // is called without an argument. A test that locks something else and cares about the ETag
        // has to pass its own.
        const QString matching
            = etag.isNull() && serverFile() ? QString::fromLatin1(serverFile()->etag) : etag;
        // The job has no parent and gets the journal as a raw pointer, so the journal has to
        // outlive it. Waiting below until the job is gone keeps that order before cleanup() closes
        // the journal.
        auto *job = new LockFileJob(_server->account(), _journal.get(), path, remoteSyncPath,
                                    localSyncPath, matching, state, ownerType);
        Outcome outcome;
        // With the job as context object the connections end together with it. Both lambdas write
        // into the local outcome, which is why the waits come before the return.
        QObject::connect(job, &LockFileJob::finishedWithoutError, job, [&outcome] {
            outcome.done = true;
            outcome.success = true;
        });
        QObject::connect(job, &LockFileJob::finishedWithError, job,
                         [&outcome](int code, const QString &error, const QString &owner) {
                             outcome.done = true;
                             outcome.httpErrorCode = code;
                             outcome.errorString = error;
                             outcome.lockOwnerName = owner;
                         });
        // Taken before start(), while the pointer is sure to be valid. It turns null when the job
        // is deleted, which is how the second wait notices.
        QPointer<LockFileJob> guard(job);
        job->start();
        // qWaitFor processes events while it waits; the job's network traffic and its deferred
        // deletion depend on that.
        if (!QTest::qWaitFor([&outcome] { return outcome.done; }, 5000))
            qWarning() << "the lock job did not finish";
        // It goes away by itself once it has reported.
        if (!QTest::qWaitFor([&guard] { return guard.isNull(); }, 5000))
            qWarning() << "the lock job is still there";
        return outcome;
    }

    void setLockTypeCapability(bool available)
    {
        // QJsonObject hands out copies, so the nested "files" object is changed on its own and
        // then has to be put back into the outer one before the whole is set.
        QJsonObject capabilities = handler().capabilities();
        QJsonObject files = capabilities.value(QStringLiteral("files")).toObject();
        if (available)
            files.insert(QStringLiteral("api-feature-lock-type"), QStringLiteral("1.0"));
        else
            files.remove(QStringLiteral("api-feature-lock-type"));
        capabilities.insert(QStringLiteral("files"), files);
        handler().setCapabilities(capabilities);
        // Has to follow setCapabilities(), so that the state taken over already includes the
        // change.
        _server->takeServerState();
    }

    // Someone else's lock on the server file.
    void lockOnServer(int ownerType, const QString &owner, const QString &displayName,
                      const QString &editor = {})
    {
        // Writes the lock straight into the server's tree. No request is involved, so the request
        // log stays empty and the journal doesn't know of the lock until a job meets it.
        ServerLock &lock = serverFile()->lock;
        lock.locked = true;
        lock.ownerType = ownerType;
        lock.owner = owner;
        lock.ownerDisplayName = displayName;
        lock.editor = editor;
        // Taken a minute ago for an hour, so the lock still has 3540 seconds to run and counts as
        // held throughout a test.
        lock.time = QDateTime::currentSecsSinceEpoch() - 60;
        lock.timeout = 3600;
        lock.token = QStringLiteral("their-token");
    }

private slots:
    // Points the configuration at a temporary folder once, before init() creates the first
    // account, so that the tests neither read nor change the settings of whoever runs them.
    void initTestCase()
    {
        QVERIFY(_configDir.isValid());
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
    }

    // Gives each test function and each data row a fresh server, local folder and journal, with
    // report.odt in sync and unlocked everywhere. A failed check here keeps the test itself from
    // running.
    void init()
    {
        _server = std::make_unique<LoopbackAccount>();
        _server->takeServerState();
        // The display names are what later checks look for: "Administrator" in the journal after
        // the user's own lock, "Bob Builder" as the reported holder. Canned replies say "Admin" by
        // default, which tells them apart from the server's own.
        handler().addUser(QStringLiteral("admin"), QStringLiteral("admin"), {},
                          QStringLiteral("Administrator"));
        handler().addUser(QStringLiteral("bob"), QStringLiteral("secret"), {},
                          QStringLiteral("Bob Builder"));
        handler().tree().insertFile(serverPath, "The quarterly report");
        handler().tree().insertFile(QStringLiteral("Documents/notes.txt"), "Notes");

        _localFolder = std::make_unique<QTemporaryDir>();
        _journalFolder = std::make_unique<QTemporaryDir>();
        QVERIFY(_localFolder->isValid() && _journalFolder->isValid());
        // The database lives in a folder of its own, so the synced folder holds just the files
        // under test.
        _journal = std::make_unique<SyncJournalDb>(
            _journalFolder->filePath(QStringLiteral(".sync_test.db")));
        QVERIFY(addSyncedFile(fileName, serverPath));
    }

    // The journal goes first, so that its database is closed before the temporary folder around it
    // is deleted. This also runs after a failed test.
    void cleanup()
    {
        _journal.reset();
        _journalFolder.reset();
        _localFolder.reset();
        _server.reset();
    }

    // The type header is expected only if the server announces lock types and the lock is a user
    // (0) or token (2) lock. An application lock goes without it even then, and without the
    // capability no type is sent at all.
    void testRequest_data()
    {
        QTest::addColumn<bool>("lockTypeAvailable");
        QTest::addColumn<LockStatus>("state");
        QTest::addColumn<LockOwnerType>("ownerType");
        QTest::addColumn<QByteArray>("lockTypeHeader"); // null: none

        QTest::newRow("lock, user lock")
            << true << LockStatus::LockedItem << LockOwnerType::UserLock << QByteArray("0");
        QTest::newRow("lock, token lock")
            << true << LockStatus::LockedItem << LockOwnerType::TokenLock << QByteArray("2");
        QTest::newRow("lock, application lock")
            << true << LockStatus::LockedItem << LockOwnerType::AppLock << QByteArray();
        QTest::newRow("lock without lock types")
            << false << LockStatus::LockedItem << LockOwnerType::TokenLock << QByteArray();
        QTest::newRow("unlock, user lock")
            << true << LockStatus::UnlockedItem << LockOwnerType::UserLock << QByteArray("0");
        QTest::newRow("unlock, token lock")
            << true << LockStatus::UnlockedItem << LockOwnerType::TokenLock << QByteArray("2");
        QTest::newRow("unlock without lock types")
            << false << LockStatus::UnlockedItem << LockOwnerType::UserLock << QByteArray();
    }

    void testRequest()
    {
        QFETCH(bool, lockTypeAvailable);
        QFETCH(LockStatus, state);
        QFETCH(LockOwnerType, ownerType);
        QFETCH(QByteArray, lockTypeHeader);

        setLockTypeCapability(lockTypeAvailable);
        // Read before the run, so that it is the value the request was built with, even if taking
        // the lock changes the file's ETag.
        const QByteArray etag = serverFile()->etag;
        run(state, ownerType);

        const auto requests = handler().requestLog();
        // Exactly one request: the job asks for nothing before or after the lock itself.
        QCOMPARE(requests.size(), 1);
        const LoggedRequest &request = requests.first();
        QCOMPARE(request.verb, QByteArray(state == LockStatus::LockedItem ? "LOCK" : "UNLOCK"));
        QCOMPARE(request.path, davPath());
        QCOMPARE(request.header("X-User-Lock"), QByteArray("1"));
        // Presence is checked apart from the value, because a null and an empty QByteArray compare
        // equal and the next check alone would accept an empty header.
        QCOMPARE(request.hasHeader("X-User-Lock-Type"), !lockTypeHeader.isNull());
        QCOMPARE(request.header("X-User-Lock-Type"), lockTypeHeader);
        // A lock is tied to the known version of the file, with the bare ETag put in quotes for
        // the header. An unlock has to go through whatever the version, so it carries no
        // condition.
        if (state == LockStatus::LockedItem)
            QCOMPARE(request.header("If-Match"), '"' + etag + '"');
        else
            QVERIFY(!request.hasHeader("If-Match"));
        QVERIFY(request.body.isEmpty());
    }

    // Takes the whole way with the server's real answers: lock, unlock, and lock again with the
    // ETag that the journal ended up with.
    void testLockAndUnlockOwnFile()
    {
        const Outcome locked = run(LockStatus::LockedItem);
        QVERIFY(locked.success);

        // A reference into the tree, so it follows the server's state. The comparisons with its
        // time and token have to come before the unlock below.
        const ServerLock &serverLock = serverFile()->lock;
        QVERIFY(serverLock.locked);
        SyncJournalFileRecord rec = record();
        QVERIFY(rec._lockstate._locked);
        QCOMPARE(rec._lockstate._lockOwnerType, qint64(LockOwnerType::UserLock));
        QCOMPARE(rec._lockstate._lockOwnerId, QStringLiteral("admin"));
        QCOMPARE(rec._lockstate._lockOwnerDisplayName, QStringLiteral("Administrator"));
        QCOMPARE(rec._lockstate._lockEditorApp, QString());
        QCOMPARE(rec._lockstate._lockTime, serverLock.time);
        QCOMPARE(rec._lockstate._lockTimeout, LockResponder::defaultTimeout);
        QCOMPARE(rec._lockstate._lockToken, serverLock.token);
        // The journal keeps the ETag bare, so the next lock matches again.
        QCOMPARE(rec._etag, serverFile()->etag);
        // The user's own lock leaves the file to them.
        QVERIFY(isWritable(localPath()));

        // An unlock is expected to empty the lock fields in the journal, not just to drop the
        // flag, so no old owner or token remains.
        const Outcome unlocked = run(LockStatus::UnlockedItem);
        QVERIFY(unlocked.success);
        QVERIFY(!serverFile()->lock.locked);
        rec = record();
        QVERIFY(!rec._lockstate._locked);
        QCOMPARE(rec._lockstate._lockOwnerId, QString());
        QCOMPARE(rec._lockstate._lockTime, qint64(0));
        QCOMPARE(rec._lockstate._lockToken, QString());
        QVERIFY(isWritable(localPath()));

        // And again, with the ETag the journal holds now.
        QVERIFY(run(LockStatus::LockedItem, LockOwnerType::UserLock, jobPath, remoteFolder, {},
                    QString::fromLatin1(record()._etag))
                    .success);
        QVERIFY(serverFile()->lock.locked);
    }

    // A locked reply is recorded only when complete: it needs a lock time other than 0, an owner,
    // and a display name for a user lock or an editor for an application lock. A token lock does
    // without names. The file turns read-only when a recorded lock belongs to another user or to
    // an application.
    void testSuccessfulReply_data()
    {
        QTest::addColumn<LockReply>("reply");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<bool>("readOnly");

        const LockReply own;
        QTest::newRow("own user lock") << own << true << false;
        LockReply other = own;
        other.owner = QStringLiteral("bob");
        other.displayName = QStringLiteral("Bob Builder");
        QTest::newRow("someone else's lock") << other << true << true;
        // Owner ids are compared exactly: "Admin" is someone else to the user "admin", so the file
        // becomes read-only.
        LockReply otherCase = own;
        otherCase.owner = QStringLiteral("Admin");
        QTest::newRow("owner id differs in case only") << otherCase << true << true;
        // The owner is the account's own user and the file still becomes read-only, since the
        // application holds the lock and not this client.
        LockReply app = own;
        app.ownerType = QStringLiteral("1");
        app.displayName.clear();
        app.editor = QStringLiteral("text-editor");
        QTest::newRow("application lock for this user") << app << true << true;
        LockReply token = own;
        token.ownerType = QStringLiteral("2");
        token.displayName = QString();
        QTest::newRow("token lock without names") << token << true << false;
        LockReply noTime = own;
        noTime.time = QStringLiteral("0");
        QTest::newRow("no lock time") << noTime << false << false;
        // "soon" parses to 0 and so ends like the row before. It starts from Bob's lock to show
        // that an incomplete reply doesn't make the file read-only either.
        LockReply badTime = other;
        badTime.time = QStringLiteral("soon");
        QTest::newRow("lock time not a number") << badTime << false << false;
        LockReply noOwner = other;
        noOwner.owner = QString();
        QTest::newRow("no owner") << noOwner << false << false;
        LockReply noDisplayName = other;
        noDisplayName.displayName = QString();
        QTest::newRow("user lock without display name") << noDisplayName << false << false;
        LockReply noEditor = app;
        noEditor.editor = QString();
        QTest::newRow("application lock without editor") << noEditor << false << false;
        // The text parses to 0, which means unlocked. The reply is then recorded with its other
        // fields as they are, Bob as owner included, but the file stays writable.
        LockReply notALock = other;
        notALock.lock = QStringLiteral("locked");
        QTest::newRow("lock state not a number: unlocked") << notALock << true << false;
        // Without a lock the completeness rules don't apply: time and owner are missing here and
        // the reply is recorded all the same, with its new ETag.
        LockReply unlocked;
        unlocked.lock = QStringLiteral("0");
        unlocked.ownerType = unlocked.owner = unlocked.displayName = unlocked.time
            = unlocked.timeout = unlocked.token = QString();
        QTest::newRow("unlocked") << unlocked << true << false;
    }

    void testSuccessfulReply()
    {
        QFETCH(LockReply, reply);
        QFETCH(bool, recorded);
        QFETCH(bool, readOnly);

        // The canned answer takes the place of the server's own, so the reply's fields alone
        // decide what the job stores.
        handler().injectError("LOCK", davPath(), 200, reply.toXml(),
                              {{"Content-Type", "application/xml; charset=utf-8"}});
        const SyncJournalFileRecord before = record();
        const Outcome outcome = run(LockStatus::LockedItem);
        // Whatever the reply holds, a success is a success.
        QVERIFY(outcome.success);

        const SyncJournalFileRecord after = record();
        // A rejected reply is rejected as a whole: the ETag stays the old one too, not only the
        // lock fields.
        if (!recorded) {
            QCOMPARE(after._lockstate._locked, before._lockstate._locked);
            QCOMPARE(after._lockstate._lockOwnerId, before._lockstate._lockOwnerId);
            QCOMPARE(after._etag, before._etag);
        } else {
            const bool locked = reply.lock == QLatin1String("1");
            QCOMPARE(after._lockstate._locked, locked);
            // The same comparisons serve the unlocked row: a null string converts to 0, and null
            // and empty strings compare equal.
            QCOMPARE(after._lockstate._lockOwnerType, reply.ownerType.toLongLong());
            QCOMPARE(after._lockstate._lockOwnerId, reply.owner);
            QCOMPARE(after._lockstate._lockOwnerDisplayName, reply.displayName);
            QCOMPARE(after._lockstate._lockEditorApp, reply.editor);
            QCOMPARE(after._lockstate._lockTime, reply.time.toLongLong());
            QCOMPARE(after._lockstate._lockTimeout, reply.timeout.toLongLong());
            QCOMPARE(after._lockstate._lockToken, reply.token);
            QCOMPARE(after._etag, QByteArray("e-after"));
        }
        QCOMPARE(isWritable(localPath()), !readOnly);
    }

    // The reported holder depends on the lock type: the display name for a user lock, the editor
    // for the other two. The test gives each lock the display name "Bob Builder", so the token row
    // shows that an empty editor is reported as empty and not replaced by that name.
    void testLockedBySomeoneElse_data()
    {
        QTest::addColumn<int>("ownerType");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<LockStatus>("request");
        QTest::addColumn<QString>("reportedOwner");

        QTest::newRow("user lock")
            << int(ServerLock::UserLock) << QStringLiteral("bob") << QString()
            << LockStatus::LockedItem << QStringLiteral("Bob Builder");
        QTest::newRow("application lock, named by the application")
            << int(ServerLock::AppLock) << QStringLiteral("admin") << QStringLiteral("TextEditor")
            << LockStatus::LockedItem << QStringLiteral("TextEditor");
        QTest::newRow("token lock, named by its (empty) editor")
            << int(ServerLock::TokenLock) << QStringLiteral("bob") << QString()
            << LockStatus::LockedItem << QString();
        QTest::newRow("unlocking someone else's lock")
            << int(ServerLock::UserLock) << QStringLiteral("bob") << QString()
            << LockStatus::UnlockedItem << QStringLiteral("Bob Builder");
    }

    void testLockedBySomeoneElse()
    {
        QFETCH(int, ownerType);
        QFETCH(QString, owner);
        QFETCH(QString, editor);
        QFETCH(LockStatus, request);
        QFETCH(QString, reportedOwner);

        lockOnServer(ownerType, owner, QStringLiteral("Bob Builder"), editor);
        const Outcome outcome = run(request);
        QVERIFY(outcome.done && !outcome.success);
        // For 423 the job reports the holder's name and leaves the error text empty; the other
        // failures tested here do the reverse.
        QCOMPARE(outcome.httpErrorCode, 423);
        QCOMPARE(outcome.errorString, QString());
        QCOMPARE(outcome.lockOwnerName, reportedOwner);

        // The journal knows who holds the lock, and the file is theirs now.
        const SyncJournalFileRecord rec = record();
        QVERIFY(rec._lockstate._locked);
        QCOMPARE(rec._lockstate._lockOwnerId, owner);
        QCOMPARE(rec._lockstate._lockOwnerType, qint64(ownerType));
        QCOMPARE(rec._lockstate._lockToken, QStringLiteral("their-token"));
        QVERIFY(!isWritable(localPath()));
        // The refused request must leave the other lock as it was, which matters most for the
        // unlock row.
        QVERIFY(serverFile()->lock.locked);
        QCOMPARE(serverFile()->lock.owner, owner);
    }

    // With no journal row to update, the job still reports 423 but names no holder, adds no record
    // and leaves the local file writable.
    void testLockedFileWithoutRecord()
    {
        lockOnServer(ServerLock::UserLock, QStringLiteral("bob"), QStringLiteral("Bob Builder"));
        _journal->deleteFileRecord(fileName);
        const Outcome outcome = run(LockStatus::LockedItem);
        QCOMPARE(outcome.httpErrorCode, 423);
        QCOMPARE(outcome.lockOwnerName, QString());
        QVERIFY(!record().isValid());
        QVERIFY(isWritable(localPath()));
    }

    // A 412 has three outcomes: an error for a lock, success for an unlock when the server says
    // the file is unlocked, and an error for an unlock when the body says it is locked.
    void testPreconditionFailed()
    {
        // A lock must match the ETag the caller knows.
        Outcome outcome = run(LockStatus::LockedItem, LockOwnerType::UserLock, jobPath,
                              remoteFolder, {}, QStringLiteral("stale"));
        QCOMPARE(outcome.httpErrorCode, 412);
        QVERIFY(!outcome.errorString.isEmpty());
        QCOMPARE(outcome.lockOwnerName, QString());
        QVERIFY(!serverFile()->lock.locked);

        // Unlocking what the server holds unlocked is what was asked for; the journal learns
        // that it is unlocked.
        SyncJournalFileRecord rec = record();
        // Makes the journal claim a lock that the server doesn't have, so that the unlock has
        // something to correct.
        rec._lockstate._locked = true;
        rec._lockstate._lockOwnerId = QStringLiteral("admin");
        rec._lockstate._lockTime = 1;
        QVERIFY(_journal->setFileRecord(rec));
        outcome = run(LockStatus::UnlockedItem);
        QVERIFY(outcome.success);
        // Shows that the success above really came out of a 412 and not out of an ordinary
        // accepted unlock.
        QCOMPARE(handler().requestLog().last().status, 412);
        QVERIFY(!record()._lockstate._locked);
        QCOMPARE(record()._lockstate._lockOwnerId, QString());

        // A 412 that says the file is locked is an error, also for an unlock.
        LockReply locked;
        locked.owner = QStringLiteral("bob");
        handler().injectError("UNLOCK", davPath(), 412, locked.toXml());
        outcome = run(LockStatus::UnlockedItem);
        QCOMPARE(outcome.httpErrorCode, 412);
        QVERIFY(!outcome.errorString.isEmpty());
        // The run failed, yet the lock from the 412 body is in the journal. A 500 with a similar
        // body changes nothing, see testOtherFailures.
        QVERIFY(record()._lockstate._locked);
    }

    void testOtherFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("fault"); // 0 none, 1 server error, 2 dropped connection
        QTest::addColumn<int>("httpErrorCode");

        QTest::newRow("file missing on the server")
            << QStringLiteral("/Documents/gone.odt") << 0 << 404;
        QTest::newRow("server error") << jobPath << 1 << 500;
        // 0 stands for the absence of any HTTP status.
        QTest::newRow("no HTTP answer") << jobPath << 2 << 0;
    }

    void testOtherFailures()
    {
        QFETCH(QString, path);
        QFETCH(int, fault);
        QFETCH(int, httpErrorCode);

        if (fault == 1) {
            // The body describes a complete lock by Bob on purpose. If the job read it despite the
            // 500, the journal and the file's permissions would change and the checks at the end
            // would fail.
            LockReply reply;
            reply.owner = QStringLiteral("bob");
            handler().injectError("LOCK", davPath(), 500, reply.toXml());
        } else if (fault == 2) {
            handler().injectDrop("LOCK", davPath(), FakeResponse::Drop::BeforeHeaders);
        }
        const Outcome outcome = run(LockStatus::LockedItem, LockOwnerType::UserLock, path);
        QVERIFY(outcome.done && !outcome.success);
        QCOMPARE(outcome.httpErrorCode, httpErrorCode);
        QVERIFY(!outcome.errorString.isEmpty());
        QCOMPARE(outcome.lockOwnerName, QString());
        // Nothing of a failed answer reaches the journal or the file.
        QVERIFY(!record()._lockstate._locked);
        QVERIFY(isWritable(localPath()));
    }

    void testJournalPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("remoteSyncPath");
        QTest::addColumn<QString>("journalPath");

        // "/Documents/" has 11 characters and leaves "report.odt"; "/" has one and leaves
        // "Documents/report.odt". "/Elsewhere/" has 11 as well, so it gives the same result as the
        // right folder, plus a warning.
        QTest::newRow("folder below the root")
            << jobPath << remoteFolder << QStringLiteral("report.odt");
        QTest::newRow("the whole files root")
            << jobPath << QStringLiteral("/") << QStringLiteral("Documents/report.odt");
        // Cut by length, whatever the characters there.
        QTest::newRow("another folder name of the same length")
            << jobPath << QStringLiteral("/Elsewhere/") << QStringLiteral("report.odt");
    }

    void testJournalPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, remoteSyncPath);
        QFETCH(QString, journalPath);

        QVERIFY(QDir(_localFolder->path()).mkpath(QStringLiteral("Documents")));
        // Now both possible journal paths have a record and a local file, so a job that picks the
        // wrong one changes something the test looks at.
        QVERIFY(addSyncedFile(QStringLiteral("Documents/report.odt"), serverPath));
        lockOnServer(ServerLock::UserLock, QStringLiteral("bob"), QStringLiteral("Bob Builder"));
        // The warning is expected only when the prefix doesn't match. ignoreMessage() also fails
        // the test if the announced message never comes.
        if (!path.startsWith(remoteSyncPath))
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("does not begin with")));

        // The local folder is given without its final slash.
        const Outcome outcome = run(LockStatus::LockedItem, LockOwnerType::UserLock, path,
                                    remoteSyncPath, _localFolder->path());
        QCOMPARE(outcome.httpErrorCode, 423);
        QCOMPARE(outcome.lockOwnerName, QStringLiteral("Bob Builder"));

        // The candidate that must stay untouched: for "report.odt" it is the one in Documents, and
        // the other way round.
        const QString otherPath
            = journalPath == fileName ? QStringLiteral("Documents/report.odt") : fileName;
        QVERIFY(record(journalPath)._lockstate._locked);
        QVERIFY(!record(otherPath)._lockstate._locked);
        QVERIFY(!isWritable(localPath(journalPath)));
        QVERIFY(isWritable(localPath(otherPath)));
    }

    void testUnlockLeavesFileReadOnly()
    {
        // Once the file went read-only for someone else's lock, an unlock does not make it
        // writable again: that is for the next run to decide.
        lockOnServer(ServerLock::UserLock, QStringLiteral("bob"), QStringLiteral("Bob Builder"));
        QCOMPARE(run(LockStatus::LockedItem).httpErrorCode, 423);
        QVERIFY(!isWritable(localPath()));
        // The other lock vanishes on the server without the client hearing of it, so the journal
        // still says locked when the unlock starts.
        serverFile()->lock = ServerLock();
        QVERIFY(run(LockStatus::UnlockedItem).success);
        QVERIFY(!record()._lockstate._locked);
        QVERIFY(!isWritable(localPath()));
    }

    void testServerLockRules()
    {
        // The server's locks run out, and only files are locked.
        QVERIFY(run(LockStatus::LockedItem).success);
        QVERIFY(LockResponder::isHeld(serverFile()->lock, QDateTime::currentSecsSinceEpoch()));
        // The end of a lock is exclusive. It was taken at or before the present second, so the
        // present plus the default timeout is at or past its last moment, and it no longer counts
        // as held.
        QVERIFY(!LockResponder::isHeld(serverFile()->lock,
                                       QDateTime::currentSecsSinceEpoch()
                                           + LockResponder::defaultTimeout));
        // An expired lock is no obstacle to taking a new one, nor an unlock to refuse.
        lockOnServer(ServerLock::UserLock, QStringLiteral("bob"), QStringLiteral("Bob Builder"));
        // Two hours back with a timeout of 3600 seconds: the lock ran out an hour ago but is still
        // stored as locked, so only the time check can let the new lock through.
        serverFile()->lock.time = QDateTime::currentSecsSinceEpoch() - 7200;
        QVERIFY(run(LockStatus::LockedItem).success);
        QCOMPARE(serverFile()->lock.owner, QStringLiteral("admin"));
        // Folders are not locked.
        QCOMPARE(run(LockStatus::LockedItem, LockOwnerType::UserLock, QStringLiteral("/Documents"),
                     QStringLiteral("/"), {}, QStringLiteral("*"))
                     .httpErrorCode,
                 403);
    }
};

// Sets up a QCoreApplication without a GUI, enough for the event loop that the network and the
// waits need. The moc output is included below because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_GUILESS_MAIN(TestLockFileJobs)
#include "testlockfilejobs.moc"
