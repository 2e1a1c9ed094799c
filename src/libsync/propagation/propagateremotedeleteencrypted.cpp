/*
 * Deletes one item inside an encrypted folder on the server as a chain of asynchronous steps, each
 * started by the answer to the one before. The parent folder's metadata is fetched, the item's
 * entry is taken out and the result uploaded, and then the item is deleted under its encrypted
 * name. When there is no metadata or no matching entry, the chain goes straight to the delete. The
 * finished signal, sent after the unlock answer, is what PropagateRemoteDelete turns into the
 * job's result.
 */
#include "propagation/propagateremotedeleteencrypted.h"

#include "encryption/foldermetadata.h"
#include "propagation/tesselpropagator.h"

#include <QFileInfo>

namespace ZAV {

PropagateRemoteDeleteEncrypted::PropagateRemoteDeleteEncrypted(TesselPropagator *propagator,
                                                               SyncFileItemPtr item,
                                                               QObject *parent)
    : BasePropagateRemoteDeleteEncrypted(propagator, std::move(item), parent)
{ }

void PropagateRemoteDeleteEncrypted::start()
{
    // The metadata belongs to the folder that holds the item, so the last part of the name is cut
    // off: "docs/3f9a" asks for the metadata of "docs".
    fetchMetadataForPath(QFileInfo(_item->_encryptedFileName).path());
}

void PropagateRemoteDeleteEncrypted::slotFetchMetadataJobFinished(int statusCode,
                                                                  const QString &message)
{
    Q_UNUSED(message)
    if (statusCode == 404) {
        qCDebug(lcPropagateRemoveEncrypted)
            << "Metadata not found, but let's proceed with removing the file anyway.";
        deleteRemoteItem(_item->_encryptedFileName);
        return;
    }

    const auto metadata = folderMetadata();
    if (!metadata || !metadata->isValid()) {
        taskFailed();
        return;
    }

    qCDebug(lcPropagateRemoveEncrypted)
        << "Metadata Received, preparing it for removal of the file";
    // Metadata entries are matched by plain name without a folder, so only the last part of the
    // local path is compared.
    const QString plainName = QFileInfo(_propagator->fullLocalPath(_item->_file)).fileName();
    const auto files = metadata->files();
    for (const auto &file : files) {
        if (file.plainName == plainName) {
            metadata->removeEncryptedFile(file);
            qCDebug(lcPropagateRemoveEncrypted) << "Metadata updated, sending to the server.";
            uploadMetadata(EncryptedFolderMetadataHandler::KeepLock);
            return;
        }
    }
    // Not in the metadata (also after a refused lock, which comes this way again): the item
    // goes without a change of the metadata.
    deleteRemoteItem(_item->_encryptedFileName);
}

void PropagateRemoteDeleteEncrypted::slotUpdateMetadataJobFinished(int statusCode,
                                                                   const QString &message)
{
    Q_UNUSED(statusCode)
    Q_UNUSED(message)
    deleteRemoteItem(_item->_encryptedFileName);
}

void PropagateRemoteDeleteEncrypted::slotFolderUnLockFinished(const QByteArray &folderId,
                                                              int statusCode)
{
    // The base handler runs first, so that the failure flag is read as it leaves it.
    BasePropagateRemoteDeleteEncrypted::slotFolderUnLockFinished(folderId, statusCode);
    emit finished(!_isTaskFailed);
}

} // namespace ZAV
