#pragma once

#include "account/account.h"
#include "base/syncfileitem.h"
#include "syncenums.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace ZAV {

class EncryptedFolderMetadataHandler;
class FolderMetadata;
class SyncJournalDb;
class TesselPropagator;

// Turns an empty server folder into an end-to-end encrypted one: sets the server's
// encryption flag, marks the folder's journal record encrypted, builds its first metadata
// (as a top-level encrypted folder or nested in one, as the journal says) and sends it under
// a folder lock. Reports once, through finished; its owner deletes it.
class TAVRELSYNC_EXPORT EncryptFolderJob : public QObject
{
    Q_OBJECT

public:
    enum Status {
        Success = 0,
        Error = 1,
    };
    Q_ENUM(Status)

    // path is relative to the synchronised folder; pathNonEncrypted, when not empty, is the
    // same folder in clear names. propagator and item may be null (outside a run).
    EncryptFolderJob(const AccountPtr &account, SyncJournalDb *journal, const QString &path,
                     const QString &pathNonEncrypted, const QString &remoteSyncRootPath,
                     const QByteArray &fileId, TesselPropagator *propagator = nullptr,
                     SyncFileItemPtr item = {}, QObject *parent = nullptr);
    ~EncryptFolderJob() override;

    void start();
    QString errorString() const { return _errorString; }

signals:
    void finished(int status, ZAV::EncryptionStatusEnums::ItemEncryptionStatus encryptionStatus);

private slots:
    void slotSetEncryptionFlag();
    void slotEncryptionFlagSuccess(const QByteArray &folderId);
    void slotEncryptionFlagError(const QByteArray &folderId, int httpReturnCode,
                                 const QString &errorMessage);
    void slotUploadMetadataFinished(int statusCode, const QString &message);

private:
    void uploadMetadata();
    QString currentPath() const;
    QString relativePath() const;
    void fail(const QString &errorString = {});

    AccountPtr _account;
    SyncJournalDb *_journal;
    QString _path;
    QString _pathNonEncrypted;
    QString _remoteSyncRootPath;
    QByteArray _fileId;
    QString _errorString;
    TesselPropagator *_propagator;
    SyncFileItemPtr _item;
    std::unique_ptr<EncryptedFolderMetadataHandler> _encryptedFolderMetadataHandler;
    // The first metadata, held while it sets itself up.
    QSharedPointer<FolderMetadata> _folderMetadata;
};

// Last in the namespace, with a semicolon: the formatter takes whatever follows the macro for
// its continuation.
TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcEncryptFolderJob);

} // namespace ZAV
