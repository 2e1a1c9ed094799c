/*
 * Drives sync items through a propagator on a temporary folder and collects what it reports. run()
 * sorts the items and starts the propagator, whose jobFactory picks a job for each item, while the
 * signals it emits fill the public result members that tests read afterwards. downloadItem() and
 * recordServerFile() both read the server tree, so an item and a journal record made from the same
 * unchanged file agree in etag, size and modification time.
 */
#include "transferfixture.h"

#include "propagation/propagatedownload.h"
#include "propagation/propagateremotedelete.h"
#include "propagation/propagateremotemkdir.h"
#include "propagation/propagateremotemove.h"

#include <QDirIterator>
#include <QSignalSpy>

using namespace ZAV;

Result<Vfs::ConvertToPlaceholderResult, QString>
ScriptedVfs::convertToPlaceholder(const QString &filename, const SyncFileItem &item,
                                  const QString &replacesFile, UpdateMetadataTypes updateType)
{
    // A scripted answer replaces the conversion: the base class is not called, so anything it
    // would do with the file is left undone.
    if (_convertResult)
        return *_convertResult;
    return VfsOff::convertToPlaceholder(filename, item, replacesFile, updateType);
}

TransferFixture::TransferFixture()
    : _dir(QDir::tempPath() + QStringLiteral("/tavrel-transfer-XXXXXX"))
    , _vfs(QSharedPointer<ScriptedVfs>::create())
{
    // The database lies inside the synced folder itself, which is why localEntries() has to filter
    // it out by name.
    _journal = std::make_unique<SyncJournalDb>(_dir.path() + QStringLiteral("/.sync_test.db"));
    newPropagator();
}

TransferFixture::~TransferFixture()
{
    // The propagator was given the journal as a raw pointer, so it is destroyed while the journal
    // still exists.
    _propagator.reset();
    _journal.reset();
}

QString TransferFixture::localPath(const QString &relative) const
{
    return _dir.path() + QLatin1Char('/') + relative;
}

void TransferFixture::newPropagator()
{
    // Assigning destroys the previous propagator together with the connections made on it below,
    // so signals are not counted twice. The journal and the block list are handed on to the new
    // one.
    _propagator = std::make_unique<TestPropagator>(account(), _dir.path(), QStringLiteral("/"),
                                                   _journal.get(), _bulkBlockList);
    SyncOptions options;
    options._vfs = _vfs;
    _propagator->setSyncOptions(options);

    TestPropagator *propagator = _propagator.get();
    // The factory is stored in the propagator it captures, so the raw pointer lives as long as the
    // lambda does. A null result means that there is no job for the item.
    propagator->jobFactory = [propagator](const SyncFileItemPtr &item) -> PropagateItemJob * {
        const bool deleteExisting = item->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE;
        switch (item->_instruction) {
        case TARVO_INSTRUCTION_REMOVE:
            if (item->_direction == SyncFileItem::Down)
                return nullptr;
            return new PropagateRemoteDelete(propagator, item);
        case TARVO_INSTRUCTION_NEW:
        case TARVO_INSTRUCTION_CONFLICT:
        case TARVO_INSTRUCTION_TYPE_CHANGE:
        case TARVO_INSTRUCTION_SYNC:
            // A directory gets a job only when its direction is Up and its instruction is NEW,
            // CONFLICT or TYPE_CHANGE; with SYNC it gets none in either direction.
            if (item->isDirectory()) {
                if (item->_direction != SyncFileItem::Up
                    || item->_instruction == TARVO_INSTRUCTION_SYNC)
                    return nullptr;
                auto *job = new PropagateRemoteMkdir(propagator, item);
                job->setDeleteExisting(deleteExisting);
                return job;
            }
            if (item->_direction == SyncFileItem::Up)
                return nullptr;
            {
                // A file reaches this point only when it is not an upload. With TYPE_CHANGE the
                // job is also told that a folder occupies the target path.
                auto *job = new PropagateDownloadFile(propagator, item);
                job->setFolderInTheWay(deleteExisting);
                return job;
            }
        case TARVO_INSTRUCTION_RENAME:
            if (item->_direction == SyncFileItem::Up)
                return new PropagateRemoteMove(propagator, item);
            return nullptr;
        default:
            return nullptr;
        }
    };

    // Results are keyed by path, so a second completion of the same path replaces the first.
    QObject::connect(propagator, &TesselPropagator::itemCompleted, propagator,
                     [this](const SyncFileItemPtr &item, ErrorCategory) {
                         completed.insert(item->_file, item);
                     });
    QObject::connect(propagator, &TesselPropagator::insufficientLocalStorage, propagator,
                     [this] { ++insufficientLocalStorage; });
}

SyncFileItem::Status TransferFixture::run(SyncFileItemVector items, int timeoutMs)
{
    completed.clear();
    insufficientLocalStorage = 0;
    // The spy must exist before start(), or a run that finishes inside that call would go unseen.
    QSignalSpy spy(_propagator.get(), &TesselPropagator::finished);
    _propagator->start(sortedItems(std::move(items)));
    // wait() looks for a further emission, so a signal that has already arrived must be tested
    // first; otherwise a run that ended inside start() would use up the whole timeout and count as
    // not ended.
    const bool ended = !spy.isEmpty() || spy.wait(timeoutMs);
    anotherSyncNeeded = _propagator->_anotherSyncNeeded;
    if (!ended)
        return SyncFileItem::NoStatus;
    return spy.first().first().value<SyncFileItem::Status>();
}

SyncFileItem::Status TransferFixture::runItem(const SyncFileItemPtr &item, int timeoutMs)
{
    // The status of the whole run is dropped in favour of the item's own. An item that completed
    // before a timeout still yields its status, and one that never completed yields NoStatus.
    run({item}, timeoutMs);
    return completed.contains(item->_file) ? completed.value(item->_file)->_status
                                           : SyncFileItem::NoStatus;
}

SyncFileItemPtr TransferFixture::downloadItem(const QString &path, SyncInstructions instruction)
{
    const auto *serverItem = tree().find(path);
    if (!serverItem)
        qFatal("The test server has no %s", qPrintable(path));
    auto item = makeItem(path, instruction, SyncFileItem::Down);
    item->_size = serverItem->size();
    item->_modtime = serverItem->mtime;
    item->_etag = serverItem->etag;
    item->_fileId = serverItem->id;
    item->_remotePerm = RemotePermissions::fromServerString(serverItem->permissions,
                                                            RemotePermissions::KeepServerLetters);
    item->_checksumHeader = serverItem->checksums;
    const QFileInfo local(localPath(path));
    // The previous size and time are a snapshot taken now. A test that changes the local file
    // after this call gets an item that no longer matches the disk.
    if (local.exists()) {
        item->_previousSize = local.size();
        item->_previousModtime = local.lastModified().toSecsSinceEpoch();
    }
    return item;
}

void TransferFixture::recordServerFile(const QString &path)
{
    const auto *serverItem = tree().find(path);
    SyncJournalFileRecord record;
    record._path = path.toUtf8();
    record._type = serverItem->isDirectory ? ItemTypeDirectory : ItemTypeFile;
    record._modtime = serverItem->mtime;
    record._etag = serverItem->etag;
    record._fileId = serverItem->id;
    record._fileSize = serverItem->size();
    record._remotePerm = RemotePermissions::fromServerString(serverItem->permissions,
                                                             RemotePermissions::KeepServerLetters);
    // A fixed text instead of the server's checksums, so it says nothing about the file's content.
    record._checksumHeader = "SHA1:recorded";
    if (!_journal->setFileRecord(record))
        qFatal("The journal refused a record");
}

QStringList TransferFixture::localEntries() const
{
    QStringList entries;
    QDirIterator it(_dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(_dir.path()).relativeFilePath(it.next());
        // The prefix also drops files whose names extend the database's, such as
        // ".sync_test.db-wal", but only at the root, since the path compared is relative to it.
        if (!relative.startsWith(QLatin1String(".sync_test.db")))
            entries.append(relative);
    }
    // QDirIterator promises no order, so sorting is what lets tests compare whole lists.
    entries.sort();
    return entries;
}
