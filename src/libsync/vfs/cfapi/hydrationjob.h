#pragma once

#include "cfapilib.h"

#include "synclibfwd.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace ZAV {

class AbstractNetworkJob;
class EncryptedFolderMetadataHandler;
class GETFileJob;
class SyncJournalDb;
class VfsCfApi;

// Downloads the content of one dehydrated placeholder on the main thread and streams it to
// the callback thread that waits for it, over two local sockets named after the request id:
// the data connection carries the file's content from its first byte, the signal connection
// the word "cancelled" when the job is called off.
// Only threads of this process can use the servers. At finalization the job writes the outcome
// into the folder's journal.
class CFAPI_EXPORT HydrationJob : public QObject
{
    Q_OBJECT

public:
    enum Status {
        Success = 0,
        Error = 1,
        Cancelled = 2,
    };
    Q_ENUM(Status)

    explicit HydrationJob(QObject *parent = nullptr);
    ~HydrationJob() override;

    AccountPtr account() const { return _account; }
    void setAccount(const AccountPtr &account);
    QString remoteSyncRootPath() const { return _remoteSyncRootPath; }
    void setRemoteSyncRootPath(const QString &path);
    QString localPath() const { return _localPath; }
    void setLocalPath(const QString &localPath) { _localPath = localPath; }
    SyncJournalDb *journal() const { return _journal; }
    void setJournal(SyncJournalDb *journal) { _journal = journal; }
    QString requestId() const { return _requestId; }
    void setRequestId(const QString &requestId) { _requestId = requestId; }
    QString folderPath() const { return _folderPath; }
    void setFolderPath(const QString &folderPath) { _folderPath = folderPath; }
    bool isEncryptedFile() const { return _isEncryptedFile; }
    void setIsEncryptedFile(bool isEncrypted) { _isEncryptedFile = isEncrypted; }
    QString e2eMangledName() const { return _e2eMangledName; }
    void setE2eMangledName(const QString &name) { _e2eMangledName = name; }

    Status status() const { return _status; }
    int errorCode() const { return _errorCode; }
    int statusCode() const { return _statusCode; }
    QString errorString() const { return _errorString; }
    // The download failed because the server could not be reached (down, not answering, no
    // network): nothing is wrong with the file or the provider.
    bool isServerUnreachable() const { return _serverUnreachable; }

    void start();
    // Calls the job off. A job that has already ended stays as it ended: a late cancel must
    // not undo a finished download.
    void cancel();
    // The callback gave up on the job: what the job downloaded did not reach the file, which
    // stays a placeholder. A running job is cancelled; one that ended well is an error now, so
    // that finalizing it never records content the file does not have.
    void abandon();
    void finalize(VfsCfApi *vfs);

signals:
    void finished(ZAV::HydrationJob *job);

public slots:
    void slotFetchMetadataJobFinished(int statusCode, const QString &message);

private slots:
    void onCancellationServerNewConnection();
    void onNewConnection();
    void onGetFinished();

private:
    QLocalServer *createServer(const QString &name);
    // The next connection of the server from a thread of this process; others are refused.
    QLocalSocket *takeConnection(QLocalServer *server);
    void handleNewConnection();
    void handleNewConnectionForEncryptedFile();
    void emitFinished(Status status);

    AccountPtr _account;
    QString _remoteSyncRootPath;
    QString _localPath;
    SyncJournalDb *_journal = nullptr;
    bool _isCancelled = false;

    QString _requestId;
    QString _folderPath;

    bool _isEncryptedFile = false;
    QString _e2eMangledName;

    QLocalServer *_transferDataServer = nullptr;
    QLocalServer *_signalServer = nullptr;
    QLocalSocket *_transferDataSocket = nullptr;
    QLocalSocket *_signalSocket = nullptr;
    QPointer<GETFileJob> _job;
    Status _status = Success;
    // Set once the job has reached its status; finished follows.
    bool _ended = false;
    int _errorCode = 0;
    int _statusCode = 0;
    QString _errorString;
    bool _serverUnreachable = false;
    std::unique_ptr<EncryptedFolderMetadataHandler> _encryptedFolderMetadataHandler;
};

} // namespace ZAV
