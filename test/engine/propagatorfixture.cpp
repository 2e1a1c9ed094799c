/*
 * Runs the real propagator on a temporary folder with a real journal, while file items with the
 * instruction SYNC are replaced by transfers that a test steers. PropagatorFixture puts a factory
 * into TestPropagator; the factory answers such items with a FakeTransferJob and leaves the others
 * to the base class. A started fake adds its path to the shared startLog and stays active until
 * finish is called, and the fixture's connections collect completions. The settings in fakeConfig
 * are copied when a job is created, so a test has to fill them in before that.
 */
#include "propagatorfixture.h"

#include "base/filesystem.h"
#include "creds/dummycredentials.h"

#include <QDirIterator>
#include <QFileInfo>

#include <QSignalSpy>
#include <QTest>

using namespace ZAV;

FakeTransferJob::FakeTransferJob(TesselPropagator *propagator, const SyncFileItemPtr &item,
                                 FakeTransferConfig config, QStringList *startLog)
    : PropagateItemJob(propagator, item)
    , _config(std::move(config))
    , _startLog(startLog)
{ }

bool FakeTransferJob::isLikelyFinishedQuickly()
{
    // Size alone decides, so a test picks the answer through the item's _size.
    return _item->_size < TesselPropagator::smallFileSize();
}

PropagatorJob::JobParallelism FakeTransferJob::parallelism() const
{
    return _config.blocking ? WaitForFinished : FullParallelism;
}

void FakeTransferJob::start()
{
    // A start that comes after an abort request leaves no trace: no onStart call, no log entry and
    // no place in the active list.
    if (propagator()->_abortRequested)
        return;
    // The callback sees the state from before this start, as the path is not yet logged and the
    // job not yet listed.
    if (_config.onStart)
        _config.onStart(this);
    _startLog->append(_item->_file);
    enterActiveJobList();
    // The job is listed as active first, so finishing inside start begins from the same state as
    // finishing later by hand.
    if (_config.finishAtOnce)
        finish(*_config.finishAtOnce);
}

void FakeTransferJob::finish(SyncFileItem::Status status, const QString &error)
{
    done(status, error, ErrorCategory::GenericError);
}

void FakeTransferJob::abort(PropagatorJob::AbortType abortType)
{
    // Each call is recorded, but only an asynchronous one can be answered. With answerAsyncAbort
    // off, the caller waits for an abortFinished that this job does not send.
    _abortCalls.append(abortType);
    if (abortType == AbortType::Asynchronous && _config.answerAsyncAbort)
        emit abortFinished();
}

PropagateItemJob *TestPropagator::createJob(const SyncFileItemPtr &item)
{
    // The factory declines an item by returning null, which falls through to the real job.
    if (jobFactory) {
        if (PropagateItemJob *job = jobFactory(item))
            return job;
    }
    return TesselPropagator::createJob(item);
}

PropagatorJob *TestPropagator::createBulkUploadJob(const std::deque<SyncFileItemPtr> &items)
{
    // A null from bulkFactory is passed on as it is; the base class is asked only when no factory
    // is set.
    return bulkFactory ? bulkFactory(items) : TesselPropagator::createBulkUploadJob(items);
}

// QTemporaryDir replaces the trailing XXXXXX, so several fixtures below one baseDir still get
// folders of their own.
PropagatorFixture::PropagatorFixture(const QString &baseDir)
    : dir(baseDir.isEmpty() ? QDir::tempPath() + QStringLiteral("/tavrel-propagator-XXXXXX")
                            : baseDir + QStringLiteral("/tavrel-propagator-XXXXXX"))
{
    journal = std::make_unique<SyncJournalDb>(dir.path() + QStringLiteral("/.sync_test.db"));
    account = Account::create();
    // Items that need the server get real jobs: give them a server that refuses at once.
    account->setUrl(QUrl(QStringLiteral("http://127.0.0.1:1")));
    account->setCredentials(new DummyCredentials);
    propagator = std::make_unique<TestPropagator>(account, dir.path(), QStringLiteral("/remote"),
                                                  journal.get(), bulkBlockList);
    SyncOptions options;
    propagator->setSyncOptions(options);

    propagator->jobFactory = [this](const SyncFileItemPtr &item) -> PropagateItemJob * {
        if (item->_instruction != TARVO_INSTRUCTION_SYNC || item->isDirectory())
            return nullptr;
        // A path without an entry in fakeConfig gets the default settings: not blocking, and
        // running until the test finishes it.
        auto *job
            = new FakeTransferJob(propagator.get(), item, fakeConfig.value(item->_file), &startLog);
        // The map holds QPointers, so fakeJob gives null once a job is deleted. A later job for
        // the same path replaces the entry.
        _fakeJobs.insert(item->_file, job);
        return job;
    };

    QObject::connect(propagator.get(), &TesselPropagator::itemCompleted, propagator.get(),
                     [this](const SyncFileItemPtr &item, ErrorCategory) {
                         completed.append(item->destination());
                         completedStatus.insert(item->destination(), item->_status);
                     });
    QObject::connect(propagator.get(), &TesselPropagator::finished, propagator.get(),
                     [this](SyncFileItem::Status) { ++finishedCount; });
}

PropagatorFixture::~PropagatorFixture()
{
    // The propagator was given a raw pointer to the journal, and its factory and connections use
    // members of this fixture, so it has to go before them.
    propagator.reset();
    journal.reset();
}

QString PropagatorFixture::localPath(const QString &relative) const
{
    return dir.path() + QLatin1Char('/') + relative;
}

SyncFileItem::Status PropagatorFixture::run(SyncFileItemVector items, int timeoutMs)
{
    // The spy exists before the start because jobs that finish at once can end the run inside
    // start. Waiting would then look for a second signal, hence the isEmpty check first.
    QSignalSpy spy(propagator.get(), &TesselPropagator::finished);
    propagator->start(sortedItems(std::move(items)));
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return SyncFileItem::NoStatus;
    return spy.first().first().value<SyncFileItem::Status>();
}

void PropagatorFixture::start(SyncFileItemVector items)
{
    propagator->start(sortedItems(std::move(items)));
}

bool PropagatorFixture::waitForStarts(int count, int timeoutMs)
{
    if (!QTest::qWaitFor([this, count] { return startLog.size() >= count; }, timeoutMs))
        return false;
    // Passes that would start more come within a few milliseconds.
    QTest::qWait(50);
    // Equality catches a start too many: with a count of 2, a third start during the extra wait
    // makes the log 3 long and the result false.
    return startLog.size() == count;
}

void PropagatorFixture::recordAsSynced(const QString &path)
{
    QStringList paths{path};
    if (QFileInfo(localPath(path)).isDir()) {
        // The iterator does not return the folder it starts from, which is why the list begins
        // with the path itself.
        QDirIterator it(localPath(path), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(QDir(localPath()).relativeFilePath(it.next()));
    }
    for (const auto &relative : std::as_const(paths)) {
        const QFileInfo info(localPath(relative));
        SyncJournalFileRecord record;
        // A new row starts from makeRecord and then takes type, size and time from the disk: a
        // file of 7 bytes ends with 7, not with the 10 set there.
        if (!journal->getFileRecord(relative, &record) || !record.isValid())
            record = makeRecord(relative, info.isDir() ? ItemTypeDirectory : ItemTypeFile);
        record._type = info.isDir() ? ItemTypeDirectory : ItemTypeFile;
        record._fileSize = info.isDir() ? 0 : info.size();
        record._modtime = FileSystem::getModTime(localPath(relative));
        journal->setFileRecord(record);
    }
}

SyncFileItemPtr makeItem(const QString &path, SyncInstructions instruction,
                         SyncFileItem::Direction direction, ItemType type)
{
    auto item = SyncFileItemPtr::create();
    item->_file = path;
    item->_originalFile = path;
    item->_instruction = instruction;
    item->_direction = direction;
    item->_type = type;
    // Time, etag, id and size differ from what makeRecord gives a file at the same path, so an
    // item and a record agree only when a test makes them agree.
    item->_modtime = 1700000000;
    item->_etag = "etag-" + path.toUtf8();
    item->_fileId = "id-" + path.toUtf8();
    item->_size = 1000;
    return item;
}

SyncFileItemPtr makeDirItem(const QString &path, SyncInstructions instruction,
                            SyncFileItem::Direction direction)
{
    auto item = makeItem(path, instruction, direction, ItemTypeDirectory);
    item->_size = 0;
    return item;
}

SyncFileItemVector sortedItems(SyncFileItemVector items)
{
    // The parameter is a copy, so the caller's vector keeps its order. Both run and start sort
    // here, so tests may list items in any order.
    std::sort(items.begin(), items.end());
    return items;
}

SyncJournalFileRecord makeRecord(const QString &path, ItemType type)
{
    SyncJournalFileRecord record;
    record._path = path.toUtf8();
    record._type = type;
    record._modtime = 1600000000;
    record._etag = "record-etag";
    record._fileId = "record-id-" + path.toUtf8();
    record._fileSize = type == ItemTypeDirectory ? 0 : 10;
    record._remotePerm = RemotePermissions::fromDbValue("WDNVCKR");
    record._checksumHeader = "SHA1:abc";
    return record;
}
