#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"
#include "encryption/encryptedfoldermetadatahandler.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace ZAV {

class TesselPropagator;

// Prepares the upload of a file (or the creation of a folder) inside an end-to-end encrypted
// folder: chooses the item's encrypted name and key (those of its existing entry, when the
// folder's metadata has one), draws a new IV, encrypts a file into a temporary file of its
// own, records the entry and sends the metadata while keeping the folder locked. The job that
// created it then sends the content under the lock's token and asks it to unlock. The
// encrypted copy lives in a private folder of this object and goes with it.
class TAVRELSYNC_EXPORT PropagateUploadEncrypted : public QObject
{
    Q_OBJECT

public:
    // remoteParentPath: the parent folder below the synchronised folder, in its encrypted
    // form where it has one.
    PropagateUploadEncrypted(TesselPropagator *propagator, const QString &remoteParentPath,
                             SyncFileItemPtr item, QObject *parent = nullptr);
    ~PropagateUploadEncrypted() override;

    void start();

    QByteArray folderToken() const;
    bool isFolderLocked() const;
    bool isUnlockRunning() const;
    // After the content went up (or failed to): ends the folder lock. A failure rolls back
    // what was sent under the lock, so that the metadata keeps describing what the server has.
    void unlockFolder(EncryptedFolderMetadataHandler::UnlockFolderWithResult result
                      = EncryptedFolderMetadataHandler::Success);
    // Removes the encrypted copy of the file; nothing else reads it once the upload has ended.
    void removeEncryptedTemporaryFile();

    // The names this client gives encrypted entries: 32 hexadecimal digits. Nothing else from
    // a metadata document becomes part of a path.
    static bool isValidEncryptedName(const QString &name);

signals:
    void finalized(const QString &path, const QString &filename, quint64 size);
    void error();
    void folderUnlocked(const QByteArray &folderId, int httpStatus);

private slots:
    void slotFetchMetadataJobFinished(int statusCode, const QString &message);
    void slotUploadMetadataFinished(int statusCode, const QString &message);

private:
    // The encrypted copy of the file, in a new private folder; false when it cannot be made.
    bool encryptFile(const QString &localPath, const QString &encryptedName, const QByteArray &key,
                     const QByteArray &iv, QByteArray *tag);

    TesselPropagator *_propagator;
    QString _remoteParentPath;
    SyncFileItemPtr _item;
    QString _completeFileName;
    QString _remoteParentAbsolutePath;
    std::unique_ptr<EncryptedFolderMetadataHandler> _encryptedFolderMetadataHandler;
    std::unique_ptr<QTemporaryDir> _temporaryFolder;
};

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPropagateUploadEncrypted);

} // namespace ZAV
