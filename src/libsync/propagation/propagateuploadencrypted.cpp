/*
 * Prepares one item for upload into an encrypted folder. Starting from the journal's record of the
 * top-level encrypted folder, it fetches the folder's metadata, picks or creates the item's entry,
 * writes an encrypted copy to a temporary folder, and sends the updated metadata while keeping the
 * folder locked. It then emits finalized with the local path, remote path and size to transfer, or
 * error if a step fails. The metadata handler, the temporary folder and the path of the copy live
 * on between these asynchronous steps, so the owner calls unlockFolder and
 * removeEncryptedTemporaryFile once the transfer no longer needs them.
 */
#include "propagation/propagateuploadencrypted.h"

#include "account/account.h"
#include "base/filesystem.h"
#include "encryption/encryptionhelper.h"
#include "encryption/foldermetadata.h"
#include "propagation/tesselpropagator.h"
#include "syncjournalfilerecord.h"
#include "usertempdir.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPropagateUploadEncrypted, "brennicdrive.sync.propagator.upload.encrypted",
                   QtInfoMsg)

namespace {

// Both lengths are in bytes, so 16 means 128 bits. They are also what the generated values are
// measured against before anything is encrypted.
constexpr int fileKeyLength = 16;
constexpr int ivLength = 16;

} // namespace

// The absolute path is built from _remoteParentPath, so that member must be declared before it in
// the class. With a remote path of "/Docs" and a parent of "/a/b" the members become "a/b" and
// "Docs/a/b".
PropagateUploadEncrypted::PropagateUploadEncrypted(TesselPropagator *propagator,
                                                   const QString &remoteParentPath,
                                                   SyncFileItemPtr item, QObject *parent)
    : QObject(parent)
    , _propagator(propagator)
    , _remoteParentPath(Utility::noLeadingSlashPath(remoteParentPath))
    , _item(std::move(item))
    , _remoteParentAbsolutePath(Utility::noTrailingSlashPath(
          Utility::trailingSlashPath(Utility::noLeadingSlashPath(propagator->remotePath()))
          + _remoteParentPath))
{ }

// Destroying the object also deletes the temporary folder with the encrypted copy, so it must
// outlive the transfer.
PropagateUploadEncrypted::~PropagateUploadEncrypted() = default;

// Accepts 32 hexadecimal digits in either case; a name such as "../x" fails, which matters because
// the name is joined into local and remote paths.
bool PropagateUploadEncrypted::isValidEncryptedName(const QString &name)
{
    static const QRegularExpression generated(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return generated.match(name).hasMatch();
}

void PropagateUploadEncrypted::start()
{
    // The journal is searched with a path relative to the sync root, while the handler below takes
    // the absolute remote path.
    const SyncJournalFileRecord rootRecord
        = rootEncryptedFolderRecord(_propagator->_journal,
                                    Utility::fullRemotePathToRemoteSyncRootRelative(
                                        _remoteParentAbsolutePath, _propagator->remotePath()));
    if (!rootRecord.isValid()) {
        qCDebug(lcPropagateUploadEncrypted)
            << "No top-level encrypted folder found for" << _item->_file;
        emit error();
        return;
    }

    // Kept as a member because the lock queries, the folder token and the later unlock all go
    // through this same handler.
    _encryptedFolderMetadataHandler = std::make_unique<EncryptedFolderMetadataHandler>(
        _propagator->account(), _remoteParentAbsolutePath, _propagator->remotePath(),
        _propagator->_journal, rootRecord.path());
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::fetchFinished,
            this, &PropagateUploadEncrypted::slotFetchMetadataJobFinished);
    _encryptedFolderMetadataHandler->fetchMetadata(
        EncryptedFolderMetadataHandler::AllowEmptyMetadata);
}

// Empty until start has created the handler.
QByteArray PropagateUploadEncrypted::folderToken() const
{
    return _encryptedFolderMetadataHandler ? _encryptedFolderMetadataHandler->folderToken()
                                           : QByteArray();
}

bool PropagateUploadEncrypted::isFolderLocked() const
{
    return _encryptedFolderMetadataHandler && _encryptedFolderMetadataHandler->isFolderLocked();
}

bool PropagateUploadEncrypted::isUnlockRunning() const
{
    return _encryptedFolderMetadataHandler && _encryptedFolderMetadataHandler->isUnlockRunning();
}

void PropagateUploadEncrypted::unlockFolder(
    EncryptedFolderMetadataHandler::UnlockFolderWithResult result)
{
    // Without a handler, start never got as far as the metadata and there is nothing to unlock.
    // Success is reported with an empty folder id, before this call returns, so that a caller
    // waiting for the signal still goes on.
    if (!_encryptedFolderMetadataHandler) {
        emit folderUnlocked({}, 200);
        return;
    }
    // A second call must not connect again, or one unlock would be reported twice.
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::folderUnlocked,
            this, &PropagateUploadEncrypted::folderUnlocked, Qt::UniqueConnection);
    _encryptedFolderMetadataHandler->unlockFolder(result);
}

// Deletes the folder together with the copy in it; _completeFileName keeps the old path, which
// then points to nothing.
void PropagateUploadEncrypted::removeEncryptedTemporaryFile()
{
    _temporaryFolder.reset();
}

// On success the copy stays in _temporaryFolder and its full path in _completeFileName; on failure
// the folder is gone again. The tag pointer is dereferenced and must not be null.
bool PropagateUploadEncrypted::encryptFile(const QString &localPath, const QString &encryptedName,
                                           const QByteArray &key, const QByteArray &iv,
                                           QByteArray *tag)
{
    // A folder of its own, made exclusively with mode 0700 in the user's private temporary
    // folder: nobody else can put anything where the encrypted copy goes.
    const QString privateTemp = Platform::userTempPath();
    if (privateTemp.isEmpty()) {
        qCWarning(lcPropagateUploadEncrypted) << "No private temporary folder for" << localPath;
        return false;
    }
    _temporaryFolder
        = std::make_unique<QTemporaryDir>(privateTemp + QStringLiteral("/e2ee-upload-XXXXXX"));
    if (!_temporaryFolder->isValid()) {
        qCWarning(lcPropagateUploadEncrypted)
            << "Could not create a temporary folder" << _temporaryFolder->errorString();
        _temporaryFolder.reset();
        return false;
    }

    QFile input(localPath);
    QFile output(_temporaryFolder->filePath(encryptedName));
    if (!EncryptionHelper::fileEncryption(key, iv, &input, &output, *tag)) {
        _temporaryFolder.reset();
        return false;
    }
    _completeFileName = output.fileName();
    return true;
}

// The entry the file had in the folder's metadata, or a new one with a new key and name.
namespace {

FolderMetadata::EncryptedFile metadataEntryFor(const QVector<FolderMetadata::EncryptedFile> &files,
                                               const QFileInfo &info, const QString &itemFile)
{
    const QString fileName = info.fileName();
    FolderMetadata::EncryptedFile encryptedFile;
    bool found = false;
    // The loop runs to the end, so of several entries with the same plain name the last one
    // counts.
    for (const auto &file : files) {
        if (file.plainName == fileName) {
            encryptedFile = file;
            found = true;
        }
    }
    // Only a name of the client's own form is reused: the name becomes part of the paths of
    // the encrypted copy and of the upload. Another one gets a new entry in its place.
    if (found && !PropagateUploadEncrypted::isValidEncryptedName(encryptedFile.encryptedName)) {
        qCWarning(lcPropagateUploadEncrypted)
            << "The metadata entry of" << itemFile
            << "has an encrypted name this client does not use; it gets a new one";
        found = false;
    }

    if (!found) {
        // Starts from a blank entry, so that no field of a rejected one, such as its key, is
        // carried over.
        encryptedFile = FolderMetadata::EncryptedFile();
        encryptedFile.fileKey = EncryptionHelper::generateRandom(fileKeyLength);
        encryptedFile.encryptedName
            = QString::fromLatin1(EncryptionHelper::generateRandomFilename());
        encryptedFile.plainName = fileName;
        QString mimeType = QMimeDatabase().mimeTypeForFile(info).name();
        // The MIME database calls a directory "inode/directory"; the metadata gets the type WebDAV
        // servers commonly use for collections.
        if (mimeType == QLatin1String("inode/directory"))
            mimeType = QStringLiteral("httpd/unix-directory");
        encryptedFile.mimeType = mimeType.toLocal8Bit();
    }
    return encryptedFile;
}

} // namespace

void PropagateUploadEncrypted::slotFetchMetadataJobFinished(int statusCode, const QString &message)
{
    qCDebug(lcPropagateUploadEncrypted)
        << "Metadata Received, Preparing it for the new file." << message;

    if (statusCode != 200) {
        emit error();
        return;
    }

    const auto metadata = _encryptedFolderMetadataHandler->folderMetadata();
    if (!metadata || !metadata->isValid()) {
        qCDebug(lcPropagateUploadEncrypted)
            << "There was an error encrypting the file, aborting upload. Invalid metadata.";
        emit error();
        return;
    }

    const QString localPath = _propagator->fullLocalPath(_item->_file);
    const QFileInfo info(localPath);
    FolderMetadata::EncryptedFile encryptedFile
        = metadataEntryFor(metadata->files(), info, _item->_file);
    // A reused entry keeps its key, so a new IV is drawn for every upload: the same key and IV
    // must not encrypt two different contents.
    encryptedFile.iv = EncryptionHelper::generateRandom(ivLength);
    // Without random bytes there is neither a key nor an IV to encrypt with. A folder has no
    // key: its entry, left by an earlier attempt that did not make it, is taken as it is.
    if ((!info.isDir() && encryptedFile.fileKey.size() != fileKeyLength)
        || encryptedFile.iv.size() != ivLength) {
        qCDebug(lcPropagateUploadEncrypted)
            << "There was an error encrypting the file, aborting upload.";
        emit error();
        return;
    }

    // For the parent "a/b" this gives "a/b/" followed by the 32-digit name. The item keeps these
    // values even if a later step fails.
    _item->_encryptedFileName
        = Utility::trailingSlashPath(_remoteParentPath) + encryptedFile.encryptedName;
    _item->_e2eEncryptionStatus = metadata->existingMetadataEncryptionStatus();
    _item->_e2eEncryptionServerCapability = EncryptionStatusEnums::encryptionStatusFromApiVersion(
        _propagator->account()->capabilities().clientSideEncryptionVersion());

    qCDebug(lcPropagateUploadEncrypted) << "Creating the encrypted file.";
    if (info.isDir()) {
        // A folder has no encrypted copy, so this is a bare name and not a path to a local file.
        _completeFileName = encryptedFile.encryptedName;
    } else {
        QByteArray tag;
        if (!encryptFile(localPath, encryptedFile.encryptedName, encryptedFile.fileKey,
                         encryptedFile.iv, &tag)) {
            qCDebug(lcPropagateUploadEncrypted)
                << "There was an error encrypting the file, aborting upload.";
            emit error();
            return;
        }
        // The tag exists only once the content is encrypted, which is why encryption comes before
        // the metadata upload.
        encryptedFile.authTag = tag;
    }

    qCDebug(lcPropagateUploadEncrypted) << "Creating the metadata for the encrypted file.";
    metadata->addEncryptedFile(encryptedFile);

    qCDebug(lcPropagateUploadEncrypted) << "Metadata created, sending to the server.";
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::uploadFinished,
            this, &PropagateUploadEncrypted::slotUploadMetadataFinished);
    // The lock is kept because the file's bytes are sent only after this; it is released through
    // unlockFolder.
    _encryptedFolderMetadataHandler->uploadMetadata(EncryptedFolderMetadataHandler::KeepLock);
}

void PropagateUploadEncrypted::slotUploadMetadataFinished(int statusCode, const QString &message)
{
    if (statusCode != 200) {
        qCDebug(lcPropagateUploadEncrypted)
            << "Update metadata error for folder" << _encryptedFolderMetadataHandler->folderId()
            << "with error" << message;
        qCDebug(lcPropagateUploadEncrypted) << "Unlocking the folder.";
        // Reporting the error is all that happens here; releasing the lock is left to a call of
        // unlockFolder.
        emit error();
        return;
    }

    qCDebug(lcPropagateUploadEncrypted) << "Uploading of the metadata success, Encrypting the file";
    const QFileInfo outputInfo(_completeFileName);
    qCDebug(lcPropagateUploadEncrypted)
        << "Encrypted Info:" << outputInfo.path() << outputInfo.fileName() << outputInfo.size();
    qCDebug(lcPropagateUploadEncrypted)
        << "Finalizing the upload part, now the actuall uploader will take over";
    // This is the size of the encrypted copy, the bytes that will be sent. A negative result
    // becomes 0, since -1 cast to quint64 would turn into 18446744073709551615.
    const qint64 size = FileSystem::getSize(_completeFileName);
    // The arguments are the local path, the remote path and the size. For a folder the bare name
    // has "." as its path, so the first one is "./" plus the encrypted name.
    emit finalized(Utility::trailingSlashPath(outputInfo.path()) + outputInfo.fileName(),
                   Utility::trailingSlashPath(_remoteParentPath) + outputInfo.fileName(),
                   quint64(qMax<qint64>(size, 0)));
}

} // namespace ZAV
