#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"
#include "encryption/foldermetadata.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <memory>

class QFile;

namespace ZAV {

class EncryptedFolderMetadataHandler;
class TesselPropagator;

// The encrypted half of the download of a file in an end-to-end encrypted folder: before the
// transfer it finds the file's entry (key and IV) in the folder's metadata by the file's
// encrypted name; afterwards it decrypts the downloaded ciphertext into a second temporary
// file, which then takes the download's place. The folder is only read, never locked.
class TAVRELSYNC_EXPORT PropagateDownloadEncrypted : public QObject
{
    Q_OBJECT

public:
    PropagateDownloadEncrypted(TesselPropagator *propagator, const QString &localParentPath,
                               SyncFileItemPtr item, QObject *parent = nullptr);
    ~PropagateDownloadEncrypted() override;

    void start();
    // Decrypts the downloaded file. On success the file object names the clear file and the
    // ciphertext is gone; on failure nothing of the clear content is left.
    bool decryptFile(QFile &tmpFile);
    QString errorString() const { return _errorString; }

    // The remote folder whose metadata holds the file, below the WebDAV root.
    QString remoteParentPath() const { return _remoteParentPath; }

signals:
    void fileMetadataFound();
    void failed();
    void decryptionFinished();

private slots:
    void slotFetchMetadataJobFinished(int statusCode, const QString &message);

private:
    TesselPropagator *_propagator;
    QString _localParentPath;
    SyncFileItemPtr _item;
    QFileInfo _info;
    FolderMetadata::EncryptedFile _encryptedInfo;
    QString _errorString;
    QString _remoteParentPath;
    std::unique_ptr<EncryptedFolderMetadataHandler> _encryptedFolderMetadataHandler;
};

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPropagateDownloadEncrypted);

} // namespace ZAV
