#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <qt6keychain/keychain.h>

namespace ZAV {

class Account;

// Jobs that keep one value in the credential store as a series of entries: the first is
// named by the key itself, the next ones by the key with ".1" ... ".9" appended. Entries of
// some stores must stay small, and a value that fits one chunk stays one plain entry that any
// single-entry reader understands.
namespace KeychainChunk {

// Bytes per entry, and entries per value.
constexpr int ChunkSize = 2048;
constexpr int MaxChunks = 10;

// The state the three jobs share. A job is used once: start (or exec), one finished
// signal, then, with auto delete, a deferred deletion.
class TAVRELSYNC_EXPORT Job : public QObject
{
    Q_OBJECT
public:
    explicit Job(QObject *parent = nullptr);
    ~Job() override;

    QKeychain::Error error() const { return _error; }
    QString errorString() const { return _errorString; }

    QByteArray binaryData() const { return _chunkBuffer; }
    QString textData() const { return QString::fromUtf8(_chunkBuffer); }

    // The store library's plain-text fallback is never used for secrets.
    bool insecureFallback() const { return false; }

    bool autoDelete() const { return _autoDelete; }
    void setAutoDelete(bool autoDelete) { _autoDelete = autoDelete; }

protected:
    // The store's name of chunk `index` (0 is the key itself). Jobs bound to an account
    // name their entries after the account's URL, the key and the account id (without the
    // id in the legacy naming).
    QString chunkName(int index) const;
    // A store job on our service for chunk `index`, owned by this job; started at once.
    template<typename StoreJob, typename Receiver>
    void startStoreJob(int index, Receiver *receiver, void (Receiver::*slot)(QKeychain::Job *));
    // Sends the subclass's own `finished`, then deletes the job later when auto delete.
    template<typename ChunkJob>
    void finish(ChunkJob *self);
    // Starts the job and waits in a local event loop until it has finished.
    template<typename ChunkJob>
    void runToEnd(ChunkJob *self);

    QString _serviceName;
    QString _key;
    Account *_account = nullptr;
    bool _legacyNaming = false;
    bool _autoDelete = true;
    QKeychain::Error _error = QKeychain::NoError;
    QString _errorString;
    int _chunkCount = 0;
    QByteArray _chunkBuffer;
    // Set when `finished` was sent, so that exec() need not wait for a job that
    // finished within start().
    bool _finished = false;
};

// Stores the bytes under the key. A value longer than MaxChunks * ChunkSize bytes is
// refused as a whole (nothing is written); entries left from an earlier, longer value
// under the same key are removed once the new value is complete.
class DeleteJob;

class TAVRELSYNC_EXPORT WriteJob : public Job
{
    Q_OBJECT
public:
    // The key is the name within this application; the store sees "<app>_<key>".
    WriteJob(const QString &key, const QByteArray &data, QObject *parent = nullptr);
    // Entries of the account; a write always carries the account id.
    WriteJob(Account *account, const QString &key, const QByteArray &data,
             QObject *parent = nullptr);

    void start();
    // Starts the job and returns when it has finished; true on success.
    bool exec();

signals:
    void finished(ZAV::KeychainChunk::WriteJob *incomingJob);

private slots:
    void slotWriteJobDone(QKeychain::Job *incomingJob);
    void slotStaleChunksRemoved(ZAV::KeychainChunk::DeleteJob *cleanup);

private:
    void finishWrite();
};

// Reads the value back from its entries, stopping at the first missing one.
class TAVRELSYNC_EXPORT ReadJob : public Job
{
    Q_OBJECT
public:
    ReadJob(const QString &key, QObject *parent = nullptr);
    ReadJob(Account *account, const QString &key, bool keychainMigration,
            QObject *parent = nullptr);

    void start();
    // On any error the data is cleared; a missing value is not logged.
    bool exec();

signals:
    void finished(ZAV::KeychainChunk::ReadJob *incomingJob);

private slots:
    void slotReadJobDone(QKeychain::Job *incomingJob);
};

// Deletes the value's entries, stopping at the first missing one.
class TAVRELSYNC_EXPORT DeleteJob : public Job
{
    Q_OBJECT
public:
    DeleteJob(const QString &key, QObject *parent = nullptr);
    DeleteJob(Account *account, const QString &key, bool keychainMigration,
              QObject *parent = nullptr);

    void start();
    // A missing value gives false without a log line.
    bool exec();

signals:
    void finished(ZAV::KeychainChunk::DeleteJob *incomingJob);

private slots:
    void slotProbeJobDone(QKeychain::Job *incomingJob);
    void slotDeleteJobDone(QKeychain::Job *incomingJob);

private:
    friend class WriteJob;
    // Removes the entries from chunk `firstChunk` on of an entry name that already
    // carries the application prefix: the clean-up after a shorter value was written.
    DeleteJob(const QString &entryKey, int firstChunk, QObject *parent);

    void step(QKeychain::Job *finishedStoreJob, QKeychain::Error error, const QString &errorString);

    int _firstChunk = 0;
};

} // namespace KeychainChunk

// Last in the namespace: the formatter takes whatever follows this macro for its continuation.
TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcKeychainChunk)

} // namespace ZAV
