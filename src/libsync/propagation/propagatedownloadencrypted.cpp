/*
 * Finds the key of an encrypted file before its transfer and decrypts the result afterwards.
 * start() looks up the top-level encrypted folder in the journal and requests the parent folder's
 * metadata; slotFetchMetadataJobFinished receives the answer, keeps the file's entry in
 * _encryptedInfo and emits fileMetadataFound, or emits failed. decryptFile takes key and IV from
 * that entry, so it must not be called before fileMetadataFound. It works synchronously and
 * reports through its return value and errorString(), not through a signal.
 */
#include "propagation/propagatedownloadencrypted.h"

#include "base/filesystem.h"
#include "encryption/encryptedfoldermetadatahandler.h"
#include "encryption/encryptionhelper.h"
#include "propagation/propagatedownload.h"
#include "propagation/tesselpropagator.h"
#include "syncjournalfilerecord.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QMetaEnum>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPropagateDownloadEncrypted, "brennicdrive.sync.propagator.download.encrypted",
                   QtInfoMsg)

PropagateDownloadEncrypted::PropagateDownloadEncrypted(TesselPropagator *propagator,
                                                       const QString &localParentPath,
                                                       SyncFileItemPtr item, QObject *parent)
    : QObject(parent)
    , _propagator(propagator)
    , _localParentPath(localParentPath)
    , _item(std::move(item))
    , _info(_item->_file)
{
    // The encrypted path, where the item has one, takes precedence over the clear one. With the
    // remote path "/Docs/" and the encrypted name "a1/b2" the parent folder below becomes
    // "Docs/a1".
    const QString remoteFilePath = Utility::noLeadingSlashPath(propagator->remotePath())
        + (_item->_encryptedFileName.isEmpty() ? _item->_file : _item->_encryptedFileName);
    _remoteParentPath = remoteFilePath.left(remoteFilePath.lastIndexOf(QLatin1Char('/')));
}

// Defined here because the unique_ptr needs the complete handler type to delete it, and the header
// only declares that type.
PropagateDownloadEncrypted::~PropagateDownloadEncrypted() = default;

void PropagateDownloadEncrypted::start()
{
    const SyncJournalFileRecord rootRecord
        = rootEncryptedFolderRecord(_propagator->_journal,
                                    Utility::fullRemotePathToRemoteSyncRootRelative(
                                        _remoteParentPath, _propagator->remotePath()));
    // This failure is emitted before start() returns, so the signals must be connected before
    // start() is called.
    if (!rootRecord.isValid()) {
        qCCritical(lcPropagateDownloadEncrypted)
            << "No top-level encrypted folder found for" << _item->_file;
        emit failed();
        return;
    }

    _encryptedFolderMetadataHandler = std::make_unique<EncryptedFolderMetadataHandler>(
        _propagator->account(), _remoteParentPath, _propagator->remotePath(), _propagator->_journal,
        rootRecord.path());
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::fetchFinished,
            this, &PropagateDownloadEncrypted::slotFetchMetadataJobFinished);
    _encryptedFolderMetadataHandler->fetchMetadata(
        EncryptedFolderMetadataHandler::AllowEmptyMetadata);
}

void PropagateDownloadEncrypted::slotFetchMetadataJobFinished(int statusCode,
                                                              const QString &message)
{
    if (statusCode != 200) {
        qCCritical(lcPropagateDownloadEncrypted)
            << "Failed to find encrypted metadata information of remote file" << _info.fileName()
            << message;
        emit failed();
        return;
    }

    qCDebug(lcPropagateDownloadEncrypted)
        << "Metadata Received reading"
        << QMetaEnum::fromType<SyncInstructions>().valueToKey(_item->_instruction) << _item->_file
        << _item->_encryptedFileName;

    const auto metadata = _encryptedFolderMetadataHandler->folderMetadata();
    if (!metadata || !metadata->isValid()) {
        emit failed();
        qCCritical(lcPropagateDownloadEncrypted)
            << "Failed to find encrypted metadata information of remote file" << _info.fileName();
        return;
    }

    // Entries are compared by bare name: "a1/b2" gives "b2". Without a slash lastIndexOf returns
    // -1, and mid(0) keeps the whole name.
    const QString encryptedName = _item->_encryptedFileName.mid(
        _item->_encryptedFileName.lastIndexOf(QLatin1Char('/')) + 1);
    const auto files = metadata->files();
    for (const auto &file : files) {
        if (file.encryptedName == encryptedName) {
            // Copied into the member before the signal, because decryptFile needs the key and IV
            // long after this list is gone. The first match ends the search.
            _encryptedInfo = file;
            qCDebug(lcPropagateDownloadEncrypted)
                << "Found matching encrypted metadata for file, starting download";
            emit fileMetadataFound();
            return;
        }
    }

    qCCritical(lcPropagateDownloadEncrypted)
        << "Failed to find matching encrypted metadata for file, starting download of remote file"
        << _info.fileName();
    emit failed();
}

bool PropagateDownloadEncrypted::decryptFile(QFile &tmpFile)
{
    // Named after the temporary file that the journal records, so that a program killed while
    // it decrypts leaves nothing a later run would not remove.
    const QString tmpFileName = decryptedDownloadTmpFileName(tmpFile.fileName());
    qCDebug(lcPropagateDownloadEncrypted)
        << "Content Checksum Computed starting decryption" << tmpFileName;

    // Closing flushes what the download still has buffered, so that decryption reads the complete
    // ciphertext from disk.
    tmpFile.close();
    QFile decryptedFile(tmpFileName);
    if (!EncryptionHelper::fileDecryption(_encryptedInfo.fileKey, _encryptedInfo.iv, &tmpFile,
                                          &decryptedFile)) {
        // Clear bytes whose tag did not verify are nobody's content.
        tmpFile.close();
        decryptedFile.close();
        FileSystem::remove(decryptedFile.fileName());
        qCCritical(lcPropagateDownloadEncrypted) << "Decryption failed" << _item->_file;
        _errorString
            = tr("The file %1 could not be decrypted.").arg(QDir::toNativeSeparators(_item->_file));
        return false;
    }

    qCDebug(lcPropagateDownloadEncrypted)
        << "Decryption finished" << tmpFile.fileName() << decryptedFile.fileName();
    tmpFile.close();
    decryptedFile.close();

    // The clear copy must not stay behind when the ciphertext cannot be deleted, so this failure
    // removes it as well. The caller's file object then still names the ciphertext.
    if (!tmpFile.remove()) {
        qCCritical(lcPropagateDownloadEncrypted)
            << "Failed to remove temporary file" << tmpFile.errorString();
        _errorString = tmpFile.errorString();
        FileSystem::remove(decryptedFile.fileName());
        return false;
    }

    // A QFile may be renamed this way only while closed. The object is the caller's own, passed by
    // reference, so its next steps work on the clear file without being told the new name.
    tmpFile.setFileName(decryptedFile.fileName());
    return true;
}

} // namespace ZAV
