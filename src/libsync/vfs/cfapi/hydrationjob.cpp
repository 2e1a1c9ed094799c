/*
 * Carries one download from the server to a waiting local client, driven by Qt signals. start()
 * opens the two servers; the first accepted data connection starts the GET, after a metadata fetch
 * if the file is encrypted, and onGetFinished() turns the network result into a status. The
 * endings meet in emitFinished(), which sets _ended once, and the handlers check that flag or _job
 * before they act on a late event. The job outlives its own end, so that finalize() can still
 * bring the journal or the placeholder in line with the outcome.
 */
#include "hydrationjob.h"

#include "encryption/encryptedfoldermetadatahandler.h"
#include "encryption/foldermetadata.h"
#include "propagation/getencryptedfilejob.h"

#include "account/account.h"
#include "base/filesystem.h"
#include "base/syncfileitem.h"
#include "network/abstractnetworkjob.h"
#include "platform/localsocketguard.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "transfers/getfilejob.h"
#include "utility.h"
#include "vfs_cfapi.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QNetworkReply>

#include <unistd.h>

namespace ZAV {

Q_LOGGING_CATEGORY(lcHydration, "brennicdrive.sync.vfs.hydrationjob", QtInfoMsg)

namespace {

// Added to the clear size when the expected length of an encrypted download is set: a record of
// 1000 bytes expects 1016 from the server.
constexpr qint64 encryptionTagSize = 16;

} // namespace

HydrationJob::HydrationJob(QObject *parent)
    : QObject(parent)
{ }

// Defined here and not in the header, which only forward-declares EncryptedFolderMetadataHandler:
// the unique_ptr member needs the complete type to delete it.
HydrationJob::~HydrationJob() = default;

void HydrationJob::setAccount(const AccountPtr &account)
{
    _account = account;
}

void HydrationJob::setRemoteSyncRootPath(const QString &path)
{
    _remoteSyncRootPath = Utility::noLeadingSlashPath(path);
}

// Gives a listening server owned by the job, or null. On failure the job has already ended with
// Error by the time null comes back, so a caller only has to return.
QLocalServer *HydrationJob::createServer(const QString &name)
{
    auto *server = new QLocalServer(this);
    if (!Platform::LocalSocketGuard::listen(*server, name)) {
        qCCritical(lcHydration) << "Couldn't get server to listen" << name << server->errorString();
        delete server;
        if (!_isCancelled)
            emitFinished(Error);
        return nullptr;
    }
    qCInfo(lcHydration) << "Server ready, waiting for connections" << name;
    return server;
}

// Refused connections are dropped and the loop goes on, so one of them at the head of the queue
// does not hide a good one behind it. Null means that none was left. The socket is a child of its
// server, which is a child of the job, so nobody has to delete it.
QLocalSocket *HydrationJob::takeConnection(QLocalServer *server)
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        // The content goes to the callback threads of this process and to nobody else.
        if (Platform::LocalSocketGuard::isTrustedPeer(*socket)
            && Platform::LocalSocketGuard::peerPid(*socket) == ::getpid()) {
            return socket;
        }
        qCWarning(lcHydration) << "Refused a connection from another process to"
                               << server->fullServerName();
        socket->abort();
        socket->deleteLater();
    }
    return nullptr;
}

// The setters must have run before this. For a request id "42" the servers are named
// "42:cancellation" and "42"; the cancellation server comes first, so it already listens when a
// client can reach the data server.
void HydrationJob::start()
{
    Q_ASSERT(_account);
    Q_ASSERT(_journal);
    Q_ASSERT(!_remoteSyncRootPath.isEmpty() && !_localPath.isEmpty());
    Q_ASSERT(!_requestId.isEmpty() && !_folderPath.isEmpty());

    _signalServer = createServer(_requestId + QStringLiteral(":cancellation"));
    if (!_signalServer)
        return;
    connect(_signalServer, &QLocalServer::newConnection, this,
            &HydrationJob::onCancellationServerNewConnection);

    _transferDataServer = createServer(_requestId);
    if (!_transferDataServer)
        return;
    connect(_transferDataServer, &QLocalServer::newConnection, this,
            &HydrationJob::onNewConnection);
}

void HydrationJob::onCancellationServerNewConnection()
{
    qCInfo(lcHydration) << "Got new connection on cancellation server" << _requestId << _folderPath;
    QLocalSocket *socket = takeConnection(_signalServer);
    if (!socket)
        return;
    if (_ended) {
        // A callback held back until after the end hears of a cancellation all the same.
        if (_isCancelled)
            socket->write("cancelled");
        // Unlike abort(), this lets data still waiting to be written leave first, so the word
        // above is not lost.
        socket->disconnectFromServer();
        return;
    }
    // Only remembered here; cancel() writes to it and emitFinished() closes it.
    _signalSocket = socket;
}

void HydrationJob::onNewConnection()
{
    if (_isEncryptedFile)
        handleNewConnectionForEncryptedFile();
    else
        handleNewConnection();
}

void HydrationJob::handleNewConnection()
{
    qCInfo(lcHydration) << "Got new connection starting GETFileJob" << _requestId << _folderPath;
    QLocalSocket *socket = takeConnection(_transferDataServer);
    if (!socket)
        return;
    // One job makes one download. A further data connection is dropped, as is one that arrives
    // after the end.
    if (_ended || _job) {
        socket->abort();
        return;
    }
    _transferDataSocket = socket;
    auto *job
        = new GETFileJob(_account, Utility::trailingSlashPath(_remoteSyncRootPath) + _folderPath,
                         _transferDataSocket, {}, {}, 0, this);
    // The content must fill the placeholder exactly; a server file of another size is
    // refused before anything is written.
    SyncJournalFileRecord record;
    // Without a valid record no expected length is set, and the download starts all the same.
    if (_journal->getFileRecord(_folderPath, &record) && record.isValid())
        job->setExpectedContentLength(record._fileSize);
    // Set before start(), so that cancel() and onGetFinished() find the download from its first
    // moment. As a QPointer it turns null by itself if the download object is deleted.
    _job = job;
    connect(job, &GETFileJob::finishedSignal, this, &HydrationJob::onGetFinished);
    job->start();
}

void HydrationJob::handleNewConnectionForEncryptedFile()
{
    qCInfo(lcHydration)
        << "Got new connection for encrypted file. Getting required info for decryption...";
    QLocalSocket *socket = takeConnection(_transferDataServer);
    if (!socket)
        return;
    // The socket is the mark of a request under way here, not _job: _job stays null until the
    // metadata has arrived.
    if (_ended || _transferDataSocket) {
        socket->abort();
        return;
    }
    _transferDataSocket = socket;
    const QString fullRemotePath
        = Utility::trailingSlashPath(_remoteSyncRootPath) + _e2eMangledName;
    // With the root "Docs" and the mangled name "abc/x1" the full path is "Docs/abc/x1" and the
    // parent "Docs/abc".
    const QString remoteParentPath
        = fullRemotePath.left(fullRemotePath.lastIndexOf(QLatin1Char('/')));

    // The metadata belongs to a root encrypted folder that may lie above the direct parent. The
    // journal knows it by a path relative to the sync root, hence the conversion.
    SyncJournalFileRecord rootRecord;
    if (!_journal->getRootE2eFolderRecord(
            Utility::fullRemotePathToRemoteSyncRootRelative(remoteParentPath, _remoteSyncRootPath),
            &rootRecord)
        || !rootRecord.isValid()) {
        qCCritical(lcHydration) << "Could not find the root encrypted folder of" << _e2eMangledName;
        emitFinished(Error);
        return;
    }

    // Held by the job because the answer arrives after this method has returned.
    _encryptedFolderMetadataHandler = std::make_unique<EncryptedFolderMetadataHandler>(
        _account, remoteParentPath, _remoteSyncRootPath, _journal, rootRecord.path());
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::fetchFinished,
            this, &HydrationJob::slotFetchMetadataJobFinished);
    _encryptedFolderMetadataHandler->fetchMetadata(
        EncryptedFolderMetadataHandler::NonEmptyMetadata);
}

void HydrationJob::slotFetchMetadataJobFinished(int statusCode, const QString &message)
{
    // A cancel during the fetch has ended the job already; the late answer must not start a
    // download.
    if (_ended)
        return;
    if (statusCode != 200) {
        qCCritical(lcHydration) << "Failed to find encrypted metadata information of remote file"
                                << _e2eMangledName << message;
        emitFinished(Error);
        return;
    }

    qCDebug(lcHydration) << "Metadata Received reading" << _e2eMangledName;
    const auto metadata = _encryptedFolderMetadataHandler->folderMetadata();
    if (!metadata || !metadata->isValid()) {
        qCCritical(lcHydration) << "Failed to find encrypted metadata information of a remote file"
                                << _e2eMangledName;
        emitFinished(Error);
        return;
    }

    // "abc/x1" gives "x1". A name without a slash is kept whole, since lastIndexOf() returns -1
    // and mid() then starts at 0.
    const QString encryptedFileName
        = _e2eMangledName.mid(_e2eMangledName.lastIndexOf(QLatin1Char('/')) + 1);
    const auto files = metadata->files();
    for (const auto &file : files) {
        if (file.encryptedName != encryptedFileName)
            continue;
        qCDebug(lcHydration) << "Found matching encrypted metadata for file, starting download"
                             << _requestId << _folderPath;
        // A repeated answer must not start a second download into the same socket.
        if (!_transferDataSocket || _job)
            return;
        auto *job = new GETEncryptedFileJob(
            _account, Utility::trailingSlashPath(_remoteSyncRootPath) + _e2eMangledName,
            _transferDataSocket, {}, {}, 0, file, this);
        // The placeholder holds the clear size; the server stores the tag as well.
        SyncJournalFileRecord record;
        if (_journal->getFileRecord(_folderPath, &record) && record.isValid())
            job->setExpectedContentLength(record._fileSize + encryptionTagSize);
        _job = job;
        connect(job, &GETFileJob::finishedSignal, this, &HydrationJob::onGetFinished);
        job->start();
        return;
    }

    // Without an entry nothing would ever arrive: ended rather than left waiting.
    qCCritical(lcHydration) << "Failed to find encrypted metadata information of a remote file"
                            << _e2eMangledName;
    emitFinished(Error);
}

void HydrationJob::onGetFinished()
{
    GETFileJob *job = _job.data();
    // _job is cleared below, so a second signal of the same download ends here.
    if (!job)
        return;
    QNetworkReply *reply = job->reply();
    // Without a reply both codes are 0. A status of 0 is neither 200 nor 204, so that case still
    // ends as an error.
    _errorCode = reply ? int(job->transferError()) : 0;
    _statusCode = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    if (_errorCode != 0 || (_statusCode != 200 && _statusCode != 204))
        _errorString = job->errorString();

    if (_errorString.isEmpty()) {
        qCInfo(lcHydration) << "GETFileJob finished" << _requestId << _folderPath;
    } else {
        qCInfo(lcHydration) << "GETFileJob finished" << _requestId << _folderPath << _errorCode
                            << _statusCode << _errorString;
    }
    // The download did not get to the server at all, or heard nothing back from it in time.
    const auto error = QNetworkReply::NetworkError(_errorCode);
    _serverUnreachable = !_isCancelled
        && (job->timedOut() || foundNoServer(error) || error == QNetworkReply::TimeoutError
            || error == QNetworkReply::ProxyTimeoutError);
    _job.clear();

    // cancel() sets the status itself. The codes and the text are wiped because VfsCfApi reports a
    // failure for a job with an error string, and a cancellation is none.
    if (_isCancelled) {
        _errorCode = 0;
        _statusCode = 0;
        _errorString.clear();
        return;
    }
    // Anything but the whole file (a 206 with part of it, say) is no hydration.
    if (_errorCode != 0 || (_statusCode != 200 && _statusCode != 204)) {
        emitFinished(Error);
        return;
    }
    emitFinished(Success);
}

// The first status wins and later calls do nothing. The status is stored before finished is
// emitted, because the receivers read it from the job.
void HydrationJob::emitFinished(Status status)
{
    if (_ended)
        return;
    _ended = true;
    _status = status;
    // The servers listen on until the job goes: a callback thread held back by load may make
    // its second connection only after a quick download ended, and must still find the job.
    // Connections that come after the end are told at once that nothing more comes.
    if (_signalSocket)
        _signalSocket->close();

    if (status == Success) {
        // Finished only once the peer has everything: after the written data left and the
        // connection is down.
        if (!_transferDataSocket
            || _transferDataSocket->state() == QLocalSocket::UnconnectedState) {
            emit finished(this);
            return;
        }
        // Connected before the disconnect is asked for: with nothing left to write, the signal may
        // come from within that call.
        connect(_transferDataSocket, &QLocalSocket::disconnected, this, [this] {
            _transferDataSocket->close();
            emit finished(this);
        });
        _transferDataSocket->disconnectFromServer();
        return;
    }

    if (_transferDataSocket)
        _transferDataSocket->close();
    // After an error or a cancel the content is of no use, so finished does not wait for the peer.
    emit finished(this);
}

void HydrationJob::cancel()
{
    if (_ended) {
        qCInfo(lcHydration) << "Cancel of a hydration that has ended already" << _requestId
                            << _folderPath << _status;
        return;
    }
    // Must precede the cancel of the download: if that makes it finish, onGetFinished() has to see
    // a cancellation and not a network error.
    _isCancelled = true;
    if (_job)
        _job->cancel();

    if (_signalSocket) {
        _signalSocket->write("cancelled");
        // Pushes the word out before the socket is closed.
        _signalSocket->flush();
        _signalSocket->close();
    }
    if (_transferDataSocket)
        _transferDataSocket->close();
    emitFinished(Cancelled);
}

// Changes nothing but a Success; Error and Cancelled stay. Finished is not emitted a second time,
// so this has to come before finalize(), which reads the status.
void HydrationJob::abandon()
{
    if (!_ended) {
        cancel();
        return;
    }
    if (_status == Success) {
        qCWarning(lcHydration) << "The content of the hydration did not reach the file"
                               << _requestId << _folderPath;
        _status = Error;
    }
}

// Without a valid record nothing is changed, neither the file nor the journal.
void HydrationJob::finalize(VfsCfApi *vfs)
{
    SyncJournalFileRecord record;
    if (!_journal->getFileRecord(_folderPath, &record)) {
        qCWarning(lcHydration) << "could not get file from local DB" << _folderPath;
        return;
    }
    if (!record.isValid()) {
        qCWarning(lcHydration) << "Couldn't find record to update after hydration" << _requestId
                               << _folderPath;
        return;
    }

    // Joined without a separator, so the local path must end in one: "/data/Sync/" and "a/b.txt"
    // give "/data/Sync/a/b.txt".
    const QString localFile = _localPath + _folderPath;
    if (_isCancelled) {
        // Whatever arrived is dropped and the placeholder made anew from the record.
        FileSystem::remove(localFile);
        const auto item = SyncFileItem::fromSyncJournalFileRecord(record);
        const auto result = vfs->createPlaceholder(*item);
        if (!result)
            qCWarning(lcHydration)
                << "Couldn't restore the placeholder" << _folderPath << result.error();
        return;
    }

    // Any status but Success keeps the file virtual in the journal, so that it can be requested
    // again. The size comes from the file on disk, not from the old record.
    record._type = _status == Success ? ItemTypeFile : ItemTypeVirtualFile;
    record._fileSize = FileSystem::getSize(localFile);
    const auto result = _journal->setFileRecord(record);
    if (!result) {
        qCWarning(lcHydration) << "Error when setting the file record to the database"
                               << record._path << result.error();
    }
}

} // namespace ZAV
