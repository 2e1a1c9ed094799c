#include "creds/keychainchunk.h"

#include "account/account.h"
#include "config/theme.h"
#include "creds/abstractcredentials.h"

#include <QEventLoop>

namespace ZAV {

Q_LOGGING_CATEGORY(lcKeychainChunk, "brennicdrive.sync.credentials.keychainchunk", QtInfoMsg)

namespace KeychainChunk {

namespace {
QString prefixedKey(const QString &key)
{
    return Theme::instance()->appName() + QLatin1Char('_') + key;
}
} // namespace

Job::Job(QObject *parent)
    : QObject(parent)
    , _serviceName(Theme::instance()->appName())
{ }

Job::~Job()
{
    _chunkBuffer.clear();
}

QString Job::chunkName(int index) const
{
    const QString name = index == 0 ? _key : _key + QLatin1Char('.') + QString::number(index);
    if (!_account)
        return name;
    return AbstractCredentials::keychainKey(_account->url().toString(), name,
                                            _legacyNaming ? QString() : _account->id());
}

template<typename StoreJob, typename Receiver>
void Job::startStoreJob(int index, Receiver *receiver, void (Receiver::*slot)(QKeychain::Job *))
{
    auto *storeJob = new StoreJob(_serviceName, this);
    // The chunk job decides when the store job goes (deferred, after its step ran).
    storeJob->setAutoDelete(false);
    storeJob->setInsecureFallback(false);
    storeJob->setKey(chunkName(index));
    connect(storeJob, &QKeychain::Job::finished, receiver, slot);
    storeJob->start();
}

template<typename ChunkJob>
void Job::runToEnd(ChunkJob *self)
{
    QEventLoop loop;
    connect(self, &ChunkJob::finished, &loop, &QEventLoop::quit);
    self->start();
    // A job may finish within start() (nothing to write, a refused value).
    if (!_finished)
        loop.exec();
}

template<typename ChunkJob>
void Job::finish(ChunkJob *self)
{
    _finished = true;
    emit self->finished(self);
    if (_autoDelete)
        deleteLater();
}

// --- write -----------------------------------------------------------------------------

WriteJob::WriteJob(const QString &key, const QByteArray &data, QObject *parent)
    : Job(parent)
{
    _key = prefixedKey(key);
    _chunkBuffer = data;
}

WriteJob::WriteJob(Account *account, const QString &key, const QByteArray &data, QObject *parent)
    : Job(parent)
{
    _account = account;
    _key = key;
    _chunkBuffer = data;
}

void WriteJob::start()
{
    _error = QKeychain::NoError;
    _errorString.clear();

    // A cut-off secret is worse than none: refuse the whole value and write nothing.
    if (_chunkBuffer.size() > ChunkSize * MaxChunks) {
        qCWarning(lcKeychainChunk)
            << "Maximum chunk count exceeded while writing" << _key << ":" << _chunkBuffer.size()
            << "bytes do not fit in" << MaxChunks << "chunks, nothing written";
        _error = QKeychain::OtherError;
        _errorString = tr("The value is too long for the credential store (%1 bytes, at "
                          "most %2).")
                           .arg(_chunkBuffer.size())
                           .arg(ChunkSize * MaxChunks);
        _chunkBuffer.clear();
        finish(this);
        return;
    }
    slotWriteJobDone(nullptr);
}

void WriteJob::slotWriteJobDone(QKeychain::Job *incomingJob)
{
    if (incomingJob) {
        _error = incomingJob->error();
        _errorString = incomingJob->errorString();
        if (_error != QKeychain::NoError) {
            qCWarning(lcKeychainChunk)
                << "Error while writing" << incomingJob->key() << "chunk" << _errorString;
            _chunkBuffer.clear();
        }
        incomingJob->deleteLater();
    }

    if (_chunkBuffer.isEmpty()) {
        finishWrite();
        return;
    }

    const QByteArray chunk = _chunkBuffer.left(ChunkSize);
    _chunkBuffer.remove(0, chunk.size());
    const int index = _chunkCount++;

    auto *storeJob = new QKeychain::WritePasswordJob(_serviceName, this);
    storeJob->setAutoDelete(false);
    storeJob->setInsecureFallback(false);
    storeJob->setKey(chunkName(index));
    storeJob->setBinaryData(chunk);
    connect(storeJob, &QKeychain::Job::finished, this, &WriteJob::slotWriteJobDone);
    storeJob->start();
}

void WriteJob::finishWrite()
{
    // A shorter value than the one stored before leaves its higher entries behind, which
    // a read would append. Remove them, so the value reads back as written.
    if (_error == QKeychain::NoError && _chunkCount > 0 && _chunkCount < MaxChunks) {
        auto *cleanup = new DeleteJob(_key, _chunkCount, this);
        cleanup->_account = _account;
        connect(cleanup, &DeleteJob::finished, this, &WriteJob::slotStaleChunksRemoved);
        cleanup->start();
        return;
    }
    finish(this);
}

void WriteJob::slotStaleChunksRemoved(DeleteJob *cleanup)
{
    if (cleanup->error() != QKeychain::NoError && cleanup->error() != QKeychain::EntryNotFound) {
        _error = cleanup->error();
        _errorString = cleanup->errorString();
    }
    finish(this);
}

bool WriteJob::exec()
{
    runToEnd(this);
    if (_error != QKeychain::NoError) {
        qCWarning(lcKeychainChunk) << "WritePasswordJob failed with" << _errorString;
        return false;
    }
    return true;
}

// --- read ------------------------------------------------------------------------------

ReadJob::ReadJob(const QString &key, QObject *parent)
    : Job(parent)
{
    _key = prefixedKey(key);
}

ReadJob::ReadJob(Account *account, const QString &key, bool keychainMigration, QObject *parent)
    : Job(parent)
{
    _account = account;
    _key = key;
    _legacyNaming = keychainMigration;
}

void ReadJob::start()
{
    _chunkCount = 0;
    _chunkBuffer.clear();
    _error = QKeychain::NoError;
    _errorString.clear();
    startStoreJob<QKeychain::ReadPasswordJob>(0, this, &ReadJob::slotReadJobDone);
}

void ReadJob::slotReadJobDone(QKeychain::Job *incomingJob)
{
    auto *readJob = qobject_cast<QKeychain::ReadPasswordJob *>(incomingJob);
    incomingJob->deleteLater();
    const QKeychain::Error error = incomingJob->error();

    if (readJob && error == QKeychain::NoError && !readJob->binaryData().isEmpty()) {
        _chunkBuffer.append(readJob->binaryData());
        ++_chunkCount;
        if (_chunkCount < MaxChunks) {
            startStoreJob<QKeychain::ReadPasswordJob>(_chunkCount, this, &ReadJob::slotReadJobDone);
            return;
        }
        qCWarning(lcKeychainChunk)
            << "Maximum chunk count for" << _key << "reached, ignoring after" << MaxChunks;
    } else if (!(error == QKeychain::EntryNotFound && _chunkCount > 0)) {
        // A missing first entry, a failure, or an entry that exists but holds nothing.
        _error = error;
        _errorString = incomingJob->errorString();
        qCWarning(lcKeychainChunk)
            << "Unable to read" << incomingJob->key() << "chunk" << _chunkCount << _errorString;
    }
    finish(this);
}

bool ReadJob::exec()
{
    runToEnd(this);
    if (_error != QKeychain::NoError) {
        _chunkCount = 0;
        _chunkBuffer.clear();
        if (_error != QKeychain::EntryNotFound)
            qCWarning(lcKeychainChunk) << "ReadPasswordJob failed with" << _errorString;
        return false;
    }
    return true;
}

// --- delete ----------------------------------------------------------------------------

DeleteJob::DeleteJob(const QString &key, QObject *parent)
    : Job(parent)
{
    _key = prefixedKey(key);
}

DeleteJob::DeleteJob(Account *account, const QString &key, bool keychainMigration, QObject *parent)
    : Job(parent)
{
    _account = account;
    _key = key;
    _legacyNaming = keychainMigration;
}

DeleteJob::DeleteJob(const QString &entryKey, int firstChunk, QObject *parent)
    : Job(parent)
    , _firstChunk(firstChunk)
{
    _key = entryKey;
}

void DeleteJob::start()
{
    _chunkCount = _firstChunk;
    _error = QKeychain::NoError;
    _errorString.clear();
    startStoreJob<QKeychain::ReadPasswordJob>(_chunkCount, this, &DeleteJob::slotProbeJobDone);
}

// The Secret Service reports success when asked to delete an entry that is not there, so
// each entry is looked up first: the walk must stop at the first missing chunk, and a
// missing value must be reported as such.
void DeleteJob::slotProbeJobDone(QKeychain::Job *incomingJob)
{
    incomingJob->deleteLater();
    if (incomingJob->error() == QKeychain::NoError) {
        startStoreJob<QKeychain::DeletePasswordJob>(_chunkCount, this,
                                                    &DeleteJob::slotDeleteJobDone);
        return;
    }
    step(incomingJob, incomingJob->error(), incomingJob->errorString());
}

void DeleteJob::slotDeleteJobDone(QKeychain::Job *incomingJob)
{
    incomingJob->deleteLater();
    step(incomingJob, incomingJob->error(), incomingJob->errorString());
}

void DeleteJob::step(QKeychain::Job *finishedStoreJob, QKeychain::Error error,
                     const QString &errorString)
{
    if (error == QKeychain::NoError) {
        ++_chunkCount;
        if (_chunkCount < MaxChunks) {
            startStoreJob<QKeychain::ReadPasswordJob>(_chunkCount, this,
                                                      &DeleteJob::slotProbeJobDone);
            return;
        }
        qCWarning(lcKeychainChunk)
            << "Maximum chunk count for" << _key << "reached, ignoring after" << MaxChunks;
    } else if (!(error == QKeychain::EntryNotFound && _chunkCount > 0)) {
        _error = error;
        _errorString = errorString;
        qCWarning(lcKeychainChunk) << "Unable to delete" << finishedStoreJob->key() << "chunk"
                                   << _chunkCount << _errorString;
    }
    finish(this);
}

bool DeleteJob::exec()
{
    runToEnd(this);
    if (_error != QKeychain::NoError) {
        _chunkCount = 0;
        if (_error != QKeychain::EntryNotFound)
            qCWarning(lcKeychainChunk) << "DeletePasswordJob failed with" << _errorString;
        return false;
    }
    return true;
}

} // namespace KeychainChunk
} // namespace ZAV
