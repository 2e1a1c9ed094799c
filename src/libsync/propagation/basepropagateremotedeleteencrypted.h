#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"
#include "encryption/encryptedfoldermetadatahandler.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace ZAV {

class FolderMetadata;
class TesselPropagator;

// What the deletes inside end-to-end encrypted folders share: the metadata of the folder
// that holds the item, a DELETE under the folder's lock token, the item's journal record once
// the server has let it go, the unlock, and the first error met. It runs inside its
// PropagateRemoteDelete and ends with finished.
class TAVRELSYNC_EXPORT BasePropagateRemoteDeleteEncrypted : public QObject
{
    Q_OBJECT

public:
    BasePropagateRemoteDeleteEncrypted(TesselPropagator *propagator, SyncFileItemPtr item,
                                       QObject *parent);
    ~BasePropagateRemoteDeleteEncrypted() override;

    virtual void start() = 0;

    QNetworkReply::NetworkError firstNetworkError() const { return _networkError; }
    QString errorText() const { return _errorText; }

signals:
    void finished(bool success);

protected:
    // folderPath: below the synchronised folder, in the form the server knows.
    void fetchMetadataForPath(const QString &folderPath);
    QSharedPointer<FolderMetadata> folderMetadata() const;
    QByteArray folderToken() const;
    void uploadMetadata(EncryptedFolderMetadataHandler::UploadMode uploadMode);
    // name: below the synchronised folder, in the form the server knows.
    void deleteRemoteItem(const QString &name);
    void unlockFolder(EncryptedFolderMetadataHandler::UnlockFolderWithResult result);
    void taskFailed();
    void keepFirstNetworkError(QNetworkReply::NetworkError error);
    void keepFirstErrorText(const QString &text);
    bool hasHandler() const { return bool(_encryptedFolderMetadataHandler); }
    bool isFolderLocked() const
    {
        return _encryptedFolderMetadataHandler && _encryptedFolderMetadataHandler->isFolderLocked();
    }

protected slots:
    virtual void slotFolderUnLockFinished(const QByteArray &folderId, int statusCode);
    virtual void slotFetchMetadataJobFinished(int statusCode, const QString &message) = 0;
    virtual void slotUpdateMetadataJobFinished(int statusCode, const QString &message) = 0;
    void slotDeleteRemoteItemFinished();

protected:
    QPointer<TesselPropagator> _propagator;
    SyncFileItemPtr _item;
    bool _isTaskFailed = false;
    QNetworkReply::NetworkError _networkError = QNetworkReply::NoError;
    QString _errorText;
    std::unique_ptr<EncryptedFolderMetadataHandler> _encryptedFolderMetadataHandler;
};

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPropagateRemoveEncrypted);

} // namespace ZAV
