/*
 * Sets up a local folder, an in-process server and a sync journal, then runs a discovery over them
 * and gathers what it decided. The synced helpers first put a path on all three alike; a test then
 * changes the local or the remote side and calls run(). That fills a DiscoveryPhase from the
 * scenario's account, excludes and journal, collects its signals in an Outcome and waits for the
 * end. The Outcome can then be asked for one item or for a sorted text list of all decisions.
 */
#include "discoveryscenario.h"

#include "base/filesystem.h"
#include "checksums.h"
#include "discovery/discovery.h"
#include "filesystembase.h"
#include "serveraccount.h"
#include "testutils.h"

#include <QDir>
#include <QMetaEnum>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

// Shortens the enumerator's name for the decision texts: TARVO_INSTRUCTION_NONE would become NONE.
// A value without an enumerator gives an empty string.
QString shortName(SyncInstructions instruction)
{
    return QString::fromLatin1(QMetaEnum::fromType<SyncInstructions>().valueToKey(instruction))
        .remove(QStringLiteral("TARVO_INSTRUCTION_"));
}

QString directionName(SyncFileItem::Direction direction)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<SyncFileItem::Direction>().valueToKey(direction));
}

} // namespace

DiscoveryScenario::DiscoveryScenario()
    : _account(inProcessAccount(&_server, QUrl(QStringLiteral("http://cloud.test"))))
{
    remote().setFixedTime(baseTime);

    _account->setServerVersion(_server.serverVersion());
    reloadCapabilities();

    _journal = std::make_unique<SyncJournalDb>(_journalDir.filePath(QStringLiteral("journal.db")));
    _excludes = std::make_unique<ExcludedFiles>(localPath());
    // As the engine does unless the server wants conflict copies uploaded.
    _excludes->setExcludeConflictFiles(true);
}

DiscoveryScenario::~DiscoveryScenario() = default;

// The account gets a map made at this moment, so a test that changes the server's capabilities has
// to call this again before run().
void DiscoveryScenario::reloadCapabilities()
{
    _account->setCapabilities(_server.capabilities().toVariantMap());
}

// An empty relative path gives the folder itself with a trailing slash, the form that the excludes
// and the phase's localDir are given.
QString DiscoveryScenario::localPath(const QString &relative) const
{
    return _localDir.path() + QLatin1Char('/') + relative;
}

void DiscoveryScenario::writeLocal(const QString &path, const QByteArray &content, qint64 mtime)
{
    QVERIFY(TestUtils::writeFile(localPath(path), content));
    // Set after the content, because writing the file stamps it with the current time.
    QVERIFY(FileSystem::setModTime(localPath(path), mtime));
}

void DiscoveryScenario::mkdirLocal(const QString &path)
{
    QVERIFY(QDir().mkpath(localPath(path)));
}

// A path that does not exist fails the check in the else branch. As in the other helpers, a failed
// QVERIFY leaves only the helper; the calling test goes on.
void DiscoveryScenario::removeLocal(const QString &path)
{
    const QFileInfo info(localPath(path));
    if (info.isDir()) {
        QVERIFY(QDir(info.filePath()).removeRecursively());
    } else {
        QVERIFY(QFile::remove(info.filePath()));
    }
}

void DiscoveryScenario::moveLocal(const QString &from, const QString &to)
{
    // A rename keeps the inode, as a move on one volume does.
    QVERIFY(QDir().rename(localPath(from), localPath(to)));
}

// Recurses up to the top before it records, so "A/B" leaves records for both "A" and "A/B". A
// folder the server already has is kept, and its record is written again from the server's present
// state.
void DiscoveryScenario::syncedFolder(const QString &path)
{
    if (!remote().exists(path))
        remote().mkdir(path);
    mkdirLocal(path);
    const QString parent = ServerTree::parentPath(path);
    if (!parent.isEmpty())
        syncedFolder(parent);
    recordSynced(path);
}

void DiscoveryScenario::syncedFile(const QString &path, const QByteArray &content)
{
    const QString parent = ServerTree::parentPath(path);
    if (!parent.isEmpty())
        syncedFolder(parent);
    remote().insertFile(path, content);
    // The local file takes the server's mtime, which is also what recordSynced() stores. With any
    // other time the file would look edited since the last sync.
    writeLocal(path, content, remote().find(path)->mtime);
    recordSynced(path);
    // Creating the file gave the folders above new ETags: record those.
    for (QString folder = parent; !folder.isEmpty(); folder = ServerTree::parentPath(folder))
        recordSynced(folder);
}

// Writes the journal record a finished sync would have left. Most fields come from the server's
// item and the inode from the local disk, so the path must exist on both sides before this is
// called.
void DiscoveryScenario::recordSynced(const QString &path)
{
    const ServerItem *item = remote().find(path);
    QVERIFY2(item, qPrintable(path));

    SyncJournalFileRecord record;
    record._path = path.toUtf8();
    record._type = item->isDirectory ? ItemTypeDirectory : ItemTypeFile;
    record._modtime = item->mtime;
    record._etag = item->etag;
    record._fileId = item->id;
    record._fileSize = item->isDirectory ? 0 : item->size();
    record._remotePerm = RemotePermissions::fromServerString(item->permissions,
                                                             RemotePermissions::DeriveInsideMount);
    record._checksumHeader = findBestChecksum(item->checksums);
    record._e2eEncryptionStatus = item->encrypted
        ? EncryptionStatusEnums::JournalDbEncryptionStatus::Encrypted
        : EncryptionStatusEnums::JournalDbEncryptionStatus::NotEncrypted;
    quint64 inode = 0;
    QVERIFY(FileSystem::getInode(localPath(path), &inode));
    record._inode = inode;
    QVERIFY(_journal->setFileRecord(record));
}

// The outcome owns the phase, and the phase is the parent of the default root job, so both live as
// long as the outcome does.
DiscoveryScenario::Outcome DiscoveryScenario::run()
{
    Outcome outcome;
    outcome.phase = std::make_unique<DiscoveryPhase>();
    DiscoveryPhase &phase = *outcome.phase;

    // What the engine fills in before it starts the root job.
    phase.account = _account;
    phase.excludes = _excludes.get();
    phase.statedb = _journal.get();
    phase.localDir = localPath();
    phase.remoteFolder = QStringLiteral("/");
    phase.shouldDiscoverLocally = [](const QString &) { return true; };
    bool ok = false;
    phase.setSelectiveSyncBlackList(
        _journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok));
    phase.setSelectiveSyncWhiteList(
        _journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, &ok));
    phase.serverBlacklistedFiles = _account->capabilities().blacklistedFiles();
    // Runs after the defaults are in place, so a test can override any of them, and before the
    // root job starts.
    if (phaseSetup)
        phaseSetup(phase);

    QObject::connect(&phase, &DiscoveryPhase::itemDiscovered,
                     [&outcome](const SyncFileItemPtr &item) { outcome.items.append(item); });
    QObject::connect(&phase, &DiscoveryPhase::silentlyExcluded,
                     [&outcome](const QString &path) { outcome.silentlyExcluded.append(path); });
    QObject::connect(&phase, &DiscoveryPhase::fatalError,
                     [&outcome](const QString &message, ErrorCategory category) {
                         // Only the first fatal error is kept; later ones may just follow from it.
                         if (outcome.fatalError.isEmpty()) {
                             outcome.fatalError = message;
                             outcome.fatalCategory = category;
                         }
                     });
    QObject::connect(&phase, &DiscoveryPhase::finished, [&outcome] { outcome.finished = true; });

    const qint64 lastSync = _journal->keyValueStoreGetInt(QStringLiteral("last_sync"), 0);
    phase.startJob(rootJob
                       ? rootJob(phase)
                       : new ProcessDirectoryJob(&phase, PinState::AlwaysLocal, lastSync, &phase));
    // Processes events until the phase finishes or reports a fatal error, for 20 seconds at most.
    // After a timeout the outcome has finished false and no fatalError, which a test can tell from
    // both regular ends.
    const bool ended = QTest::qWaitFor(
        [&outcome] { return outcome.finished || !outcome.fatalError.isEmpty(); }, 20000);
    if (!ended)
        qWarning("discovery did not end");
    // Answers still on their way after a fatal error must not reach this outcome.
    QObject::disconnect(&phase, nullptr, nullptr, nullptr);
    return outcome;
}

// A renamed item is found by its old name as well as its new one. The first match in order of
// discovery wins, and a path without an item gives a null pointer.
SyncFileItemPtr DiscoveryScenario::Outcome::item(const QString &path) const
{
    for (const auto &item : items) {
        if (item->_originalFile == path || item->_file == path || item->destination() == path)
            return item;
    }
    return {};
}

QStringList DiscoveryScenario::Outcome::decisions() const
{
    QStringList result;
    for (const auto &item : items) {
        if (item->_instruction == TARVO_INSTRUCTION_NONE)
            continue;
        const QString from = item->_originalFile.isEmpty() ? item->_file : item->_originalFile;
        const QString to = item->destination();
        // An item whose source and destination differ reads "a -> b", any other just "a";
        // instruction and direction follow, separated by spaces.
        const QString path = from == to ? from : from + QStringLiteral(" -> ") + to;
        result.append(path + QLatin1Char(' ') + shortName(item->_instruction) + QLatin1Char(' ')
                      + directionName(item->_direction));
    }
    // Sorted so that expected lists don't depend on the order in which items were discovered.
    result.sort();
    return result;
}
