/*
 * Runs a real sync engine on a temporary folder against a server in the same process and gathers
 * what each run reports. The constructors set up the folder, journal and account and end in
 * recreateEngine(), which is the one place that makes an engine and connects its signals to
 * `report`. startRun() empties the report and queues the run, waitForRun() turns an event loop
 * until the engine has finished, and the comparing methods then look at server, folder and
 * journal. The engine and the virtual file backend hold a plain pointer to the journal, so both
 * must be gone before the journal is replaced or destroyed.
 */
#include "syncenginefixture.h"

#include "configfile.h"
#include "excludedfiles.h"
#include "fakeaccessmanager.h"
#include "filesystem.h"
#include "inprocesscredentials.h"
#include "testutils.h"
#include "utility.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QJsonObject>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace ZAV;
using namespace FakeServer;

namespace {

// The configuration file of these runs lives apart from the user's.
void useTemporaryConfiguration()
{
    // Static, so the first fixture creates the directory and sets it once for the process; it
    // stays until the program exits and is shared by later fixtures.
    static QTemporaryDir configDir(QDir::tempPath()
                                   + QStringLiteral("/tavrel-engine-config-XXXXXX"));
    static const bool set = ConfigFile::setConfDir(configDir.path());
    Q_UNUSED(set)
}

bool isConflictPath(const QString &path)
{
    return Utility::isConflictFile(path);
}

} // namespace

// ---- report

SyncFileItemPtr SyncRunReport::completedItem(const QString &path) const
{
    // Searched from the end, so a path that first failed and then completed gives the later
    // outcome.
    for (auto it = completed.crbegin(); it != completed.crend(); ++it) {
        if (it->first->destination() == path)
            return it->first;
    }
    // A null pointer means the path did not complete in this run; check it before use.
    return {};
}

// NoError is also the answer for a path that never completed; completedItem() tells the two cases
// apart.
ErrorCategory SyncRunReport::completedCategory(const QString &path) const
{
    for (auto it = completed.crbegin(); it != completed.crend(); ++it) {
        if (it->first->destination() == path)
            return it->second;
    }
    return ErrorCategory::NoError;
}

// A path that completed twice is listed twice. Sorting makes the result independent of the order
// in which jobs ended.
QStringList SyncRunReport::completedPaths(SyncInstructions instruction) const
{
    QStringList paths;
    for (const auto &entry : completed) {
        if (instruction == TARVO_INSTRUCTION_NONE || entry.first->_instruction == instruction)
            paths.append(entry.first->destination());
    }
    paths.sort();
    return paths;
}

QStringList SyncRunReport::changedPaths() const
{
    QStringList paths;
    for (const auto &entry : completed) {
        if (entry.first->_instruction != TARVO_INSTRUCTION_IGNORE)
            paths.append(entry.first->destination());
    }
    paths.sort();
    return paths;
}

// ---- fixture

SyncEngineFixture::SyncEngineFixture(SyncEngineFixture &sameServer)
    : _dir(QDir::tempPath() + QStringLiteral("/tavrel-engine-XXXXXX"))
    , _handler(sameServer._handler)
    , _uploads(sameServer._uploads)
    , _account(sameServer._account)
    , _nextMtime(sameServer._nextMtime + 12 * 3600)
{
    // The temporary directory starts empty, and the journal's file needs its folder to exist. The
    // account is shared with the other client, so refreshServerState() on either one acts on both.
    // Modification times here start 12 * 3600 = 43200 s after the other client's counter, which
    // keeps the two from handing out the same ones.
    QDir().mkpath(localPath());
    _journal = std::make_unique<SyncJournalDb>(localPath(QStringLiteral(".sync_engine.db")));
    recreateEngine();
}

SyncEngineFixture::SyncEngineFixture()
    : SyncEngineFixture(ServerUploads::Protocols)
{ }

SyncEngineFixture::SyncEngineFixture(ServerUploads uploads)
    : _dir(QDir::tempPath() + QStringLiteral("/tavrel-engine-XXXXXX"))
    , _handler(std::make_shared<FakeServerHandler>())
    , _uploads(uploads == ServerUploads::Protocols ? std::make_shared<UploadService>(*_handler)
                                                   : nullptr)
{
    // Comes before recreateEngine(), which takes the exclude file paths from ConfigFile.
    useTemporaryConfiguration();
    QDir().mkpath(localPath());

    // Files written by a test are old enough for upload at once.
    SyncEngine::minimumFileAgeForUpload = std::chrono::milliseconds(0);

    // writeLocal() adds one second per write, so starting a day back leaves 86400 writes before
    // the times reach the present.
    _nextMtime = QDateTime::currentSecsSinceEpoch() - 24 * 3600;
    // The account would fetch the user's status on its own; the request logs hold only what
    // the runs send.
    _handler->mergeCapabilities(QJsonObject{
        {QStringLiteral("user_status"), QJsonObject{{QStringLiteral("enabled"), false}}}});

    _journal = std::make_unique<SyncJournalDb>(localPath(QStringLiteral(".sync_engine.db")));

    const auto &user = _handler->users().constFirst();
    _account = Account::create();
    _account->setUrl(QUrl(QStringLiteral("http://tavrel.test")));
    _account->setDavUser(user.id.isEmpty() ? user.login : user.id);
    _account->setCredentials(new InProcessCredentials(_handler.get(), user.login, user.password));
    // Hands over the capabilities merged above; the account does not see changes in the handler
    // until this is called.
    refreshServerState();

    recreateEngine();
}

SyncEngineFixture::~SyncEngineFixture()
{
    // The order matters: the engine uses the backend and the journal, and the backend was given
    // the journal too. stop() is called explicitly because a test may still hold the pointer that
    // startVfs() returned, in which case the reset would not destroy the backend.
    _engine.reset();
    if (_vfs)
        _vfs->stop();
    _vfs.reset();
    _journal.reset();
}

QSharedPointer<Vfs> SyncEngineFixture::startVfs(Vfs::Mode mode, SyncOptions options)
{
    // Created before anything is touched, so a missing plug-in leaves the current backend and
    // engine in place.
    std::unique_ptr<Vfs> created = createVfsFromPlugin(mode);
    if (!created)
        return {};
    if (_vfs)
        _vfs->stop();
    _engine.reset();
    _vfs = QSharedPointer<Vfs>(created.release());

    VfsSetupParams params;
    params.folderLocalPath = localPath();
    params.shellDisplayName = QStringLiteral("Tavrel");
    params.folderAlias = QStringLiteral("1");
    params.navigationPaneClassId = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
    params.folderRemotePath = QStringLiteral("/");
    params.account = _account;
    params.journal = _journal.get();
    params.providerDisplayName = QStringLiteral("Tavrel");
    params.providerVersionText = QStringLiteral("3.0.0");
    _vfs->start(params);

    // `options` is the method's own copy, so the caller's options do not get the backend.
    options._vfs = _vfs;
    recreateEngine(options);
    return _vfs;
}

void SyncEngineFixture::setDownloadChunkSize(qint64 size)
{
    // Does nothing when the account uses another kind of access manager.
    if (auto *manager = qobject_cast<FakeAccessManager *>(_account->networkAccessManager()))
        manager->setDownloadChunkSize(size);
}

void SyncEngineFixture::refreshServerState()
{
    _account->setServerVersion(_handler->serverVersion());
    _account->setCapabilities(_handler->capabilities().toVariantMap());
}

void SyncEngineFixture::recreateEngine(const SyncOptions &options)
{
    // Resetting first destroys the old engine before the new one is built; the assignment alone
    // would have two engines on one journal for a moment. The report and the callbacks belong to
    // the fixture and carry over.
    _engine.reset();
    _engine = std::make_unique<SyncEngine>(_account, localPath(), options, QStringLiteral("/"),
                                           _journal.get());
    // The exclude lists every owner of an engine gives it.
    ConfigFile::setupDefaultExcludeFilePaths(_engine->excludedFiles());
    _engine->excludedFiles().reloadExcludeFiles();
    connectEngine();
}

namespace {

// journalAsCommitted() saves in this order and restartAfterCrash() restores by index, so both must
// use this list.
QStringList journalFiles(const QString &database)
{
    return {database, database + QStringLiteral("-wal")};
}

} // namespace

SyncEngineFixture::JournalFiles SyncEngineFixture::journalAsCommitted() const
{
    // SQLite keeps committed transactions in the database and its write-ahead log; copies of
    // both are what a crash would leave behind.
    JournalFiles saved;
    for (const auto &file : journalFiles(localPath(QStringLiteral(".sync_engine.db")))) {
        QFile in(file);
        // nullopt records that the file could not be opened, such as a log that does not exist, as
        // distinct from an empty file.
        saved.append(in.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(in.readAll())
                                                  : std::nullopt);
    }
    return saved;
}

void SyncEngineFixture::restartAfterCrash(const SyncOptions &options,
                                          const std::optional<JournalFiles> &journal)
{
    // Has to be read before the engine and journal are destroyed: SQLite normally moves the log
    // into the database and deletes it when the last connection closes, which a crash would not
    // do.
    const JournalFiles saved = journal ? *journal : journalAsCommitted();
    const QString database = localPath(QStringLiteral(".sync_engine.db"));
    const QStringList files = journalFiles(database);
    _engine.reset();
    _journal.reset();
    for (qsizetype i = 0; i < files.size(); ++i) {
        QFile::remove(files.at(i));
        // value(i) gives nullopt beyond the end of a shorter list. A file without saved content
        // just stays removed, so a newer log cannot be applied to the older database.
        if (saved.value(i) && !TestUtils::writeFile(files.at(i), *saved.at(i)))
            qWarning("Cannot restore %s", qPrintable(files.at(i)));
    }
    // The shared-memory file is an index of the log that SQLite builds again; one from the former
    // log would not fit the restored files.
    QFile::remove(database + QStringLiteral("-shm"));
    _journal = std::make_unique<SyncJournalDb>(database);
    recreateEngine(options);
}

// The engine is sender and context of these connections, so they end with it and a new engine does
// not report twice. The lambdas read the fixture's callbacks when the signal comes, so a test may
// set or clear them after the engine was made.
void SyncEngineFixture::connectEngine()
{
    SyncEngine *engine = _engine.get();
    QObject::connect(engine, &SyncEngine::itemDiscovered, engine,
                     [this](const SyncFileItemPtr &item) { report.discovered.append(item); });
    QObject::connect(engine, &SyncEngine::itemCompleted, engine,
                     [this](const SyncFileItemPtr &item, ErrorCategory category) {
                         report.completed.append({item, category});
                     });
    QObject::connect(engine, &SyncEngine::syncError, engine,
                     [this](const QString &message, ErrorCategory category) {
                         report.syncErrors.append({message, category});
                     });
    QObject::connect(engine, &SyncEngine::started, engine, [this] { ++report.startedCount; });
    // Drops a status equal to the one before it: A, A, B, A is kept as A, B, A.
    QObject::connect(engine, &SyncEngine::transmissionProgress, engine,
                     [this](const ProgressInfo &progress) {
                         if (report.progressStatuses.isEmpty()
                             || report.progressStatuses.constLast() != progress.status())
                             report.progressStatuses.append(progress.status());
                     });
    QObject::connect(engine, &SyncEngine::finished, engine, [this](bool success) {
        report.finished = true;
        report.success = success;
    });
    // Called directly from the signal, so the engine goes on once the callback has returned and
    // edits made in it come after discovery.
    QObject::connect(engine, &SyncEngine::aboutToPropagate, engine, [this](SyncFileItemVector &) {
        if (beforePropagation)
            beforePropagation();
    });
    QObject::connect(engine, &SyncEngine::aboutToRemoveAllFiles, engine,
                     [this](SyncFileItem::Direction direction, const std::function<void(bool)> &f) {
                         ++removeAllAsked;
                         removeAllDirection = direction;
                         f(answerRemoveAll ? answerRemoveAll(direction) : false);
                     });
}

QString SyncEngineFixture::localPath(const QString &relative) const
{
    return _dir.path() + QStringLiteral("/local/") + relative;
}

void SyncEngineFixture::writeLocal(const QString &relative, const QByteArray &content, qint64 mtime)
{
    const QString path = localPath(relative);
    if (!TestUtils::writeFile(path, content))
        qWarning("Cannot write %s", qPrintable(path));
    // With the counter at 1000, two writes get 1001 and 1002. A given time, 0 included, is used as
    // it is and does not move the counter.
    FileSystem::setModTime(path, mtime >= 0 ? mtime : ++_nextMtime);
}

QByteArray SyncEngineFixture::readLocal(const QString &relative) const
{
    return TestUtils::readFile(localPath(relative));
}

bool SyncEngineFixture::existsLocal(const QString &relative) const
{
    return QFileInfo::exists(localPath(relative));
}

bool SyncEngineFixture::mkdirLocal(const QString &relative)
{
    return QDir().mkpath(localPath(relative));
}

// A folder goes with its whole content; for a path that does not exist the result is false.
bool SyncEngineFixture::removeLocal(const QString &relative)
{
    const QFileInfo info(localPath(relative));
    if (info.isDir())
        return QDir(info.filePath()).removeRecursively();
    return QFile::remove(info.filePath());
}

bool SyncEngineFixture::moveLocal(const QString &from, const QString &to)
{
    // QDir::rename() does not create the target's parent folder.
    QDir().mkpath(QFileInfo(localPath(to)).absolutePath());
    return QDir().rename(localPath(from), localPath(to));
}

QStringList SyncEngineFixture::localPaths() const
{
    QStringList paths;
    const QDir root(localPath());
    // Hidden entries are included, so files with a leading dot are listed too.
    QDirIterator it(localPath(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = root.relativeFilePath(it.next());
        // The prefix also covers the -wal and -shm files beside the database. The path is relative
        // to the root, so a file of that name in a subfolder is still listed.
        if (!relative.startsWith(QLatin1String(".sync_engine.db")))
            paths.append(relative);
    }
    paths.sort();
    return paths;
}

void SyncEngineFixture::startRun()
{
    // Cleared here and not when the engine starts, or waitForRun() would take the former run's
    // `finished` for this one's. The queued call does nothing until an event loop turns, which
    // leaves the caller time to prepare.
    report = SyncRunReport();
    QMetaObject::invokeMethod(_engine.get(), "startSync", Qt::QueuedConnection);
}

bool SyncEngineFixture::waitForRun(int timeoutMs)
{
    // An event loop woken by the engine itself: polling would add its interval to every run.
    if (!report.finished) {
        // Skipped when the run has already ended in an event loop of the test's own: the signal
        // would not come again and the wait would last until the deadline.
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(_engine.get(), &SyncEngine::finished, &loop, &QEventLoop::quit);
        deadline.start(timeoutMs);
        loop.exec();
    }
    // The deadline ended the loop. The engine is not stopped, so the run may still be under way.
    if (!report.finished) {
        qWarning("The run did not finish in time");
        return false;
    }
    // Let deferred deletions and queued work of the run settle.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return report.success;
}

bool SyncEngineFixture::run(int timeoutMs)
{
    startRun();
    return waitForRun(timeoutMs);
}

QStringList SyncEngineFixture::differences(bool ignoreConflicts) const
{
    if (!ignoreConflicts)
        return _handler->tree().differencesTo(localPath());
    return _handler->tree().differencesTo(localPath(), isConflictPath);
}

// Goes through the server's entries first and the journal's records second, as each pass finds
// what the other cannot. One path may give several lines.
QStringList SyncEngineFixture::journalMismatches() const
{
    QStringList mismatches;
    const ServerTree &tree = _handler->tree();
    for (const QString &path : tree.paths()) {
        if (isConflictPath(path))
            continue;
        const ServerItem *item = tree.find(path);
        SyncJournalFileRecord rec;
        // A lookup can succeed and still leave an invalid record, which counts as none. The
        // remaining comparisons are then skipped, as there is nothing to compare.
        if (!_journal->getFileRecord(path, &rec) || !rec.isValid()) {
            mismatches.append(QStringLiteral("no record: ") + path);
            continue;
        }
        if (rec._fileId != item->id)
            mismatches.append(QStringLiteral("file id differs: ") + path);
        if (item->isDirectory != rec.isDirectory())
            mismatches.append(QStringLiteral("type differs: ") + path);
        // ETag and size are compared for files alone; for a folder the file id and the type have
        // to match.
        if (!item->isDirectory && rec._etag != item->etag)
            mismatches.append(QStringLiteral("etag differs: ") + path);
        if (!item->isDirectory && rec._fileSize != item->size())
            mismatches.append(QStringLiteral("size differs: ") + path);
    }
    _journal->getFilesBelowPath({}, [&](const SyncJournalFileRecord &rec) {
        if (!tree.exists(rec.path()))
            mismatches.append(QStringLiteral("record without server entry: ") + rec.path());
        if (!existsLocal(rec.path()))
            mismatches.append(QStringLiteral("record without local entry: ") + rec.path());
    });
    return mismatches;
}

// Without a record the result is an invalid one, so check isValid() before reading its fields.
SyncJournalFileRecord SyncEngineFixture::record(const QString &path) const
{
    SyncJournalFileRecord rec;
    _journal->getFileRecord(path, &rec);
    return rec;
}

QStringList SyncEngineFixture::takeRequests()
{
    const QString root = _handler->davPath();
    QStringList lines;
    for (const auto &request : _handler->requestLog()) {
        QString path = request.path;
        // Paths below the user's root are shortened: with a root of /r/, /r/a/b becomes /a/b.
        // Other paths, such as those of upload folders outside the root, stay whole.
        if (path.startsWith(root))
            path = QLatin1Char('/') + path.mid(root.size());
        lines.append(QString::fromLatin1(request.verb) + QLatin1Char(' ') + path);
    }
    _handler->clearRequestLog();
    return lines;
}

// Gives the paths in full, root included, and leaves the log as it is. takeRequests() empties the
// log, so call this one first when both are needed.
QStringList SyncEngineFixture::requestPaths(const QByteArray &verb) const
{
    QStringList paths;
    for (const auto &request : _handler->requests(verb))
        paths.append(request.path);
    return paths;
}
