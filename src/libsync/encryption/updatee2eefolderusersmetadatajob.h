#pragma once

#include "account/account.h"
#include "base/syncfileitem.h"
#include "encryption/encryptedfoldermetadatahandler.h"
#include "encryption/halvixsslcertificate.h"
#include "syncenums.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QSslCertificate>
#include <QString>

#include <memory>

namespace ZAV {

class Sharee;
using ShareePtr = QSharedPointer<Sharee>;
class SyncJournalDb;

// Changes who may read a top-level encrypted folder: adds a user with the user's certificate
// to its metadata, or removes one, sends the metadata under the folder lock, then rewrites
// the metadata of every encrypted folder below it with the new keys, one after the other and
// under the same lock, and finally unlocks the folder unless the caller keeps the lock. Each
// start ends with exactly one finished.
class TAVRELSYNC_EXPORT UpdateE2eeFolderUsersMetadataJob : public QObject
{
    Q_OBJECT

public:
    enum Operation {
        InvalidOperation = -1,
        AddUser = 0,
        RemoveUser = 1,
        // The nested folders' own run: the users stay, the keys handed in are written.
        ReencryptSubfolder = 2,
    };
    Q_ENUM(Operation)

    // Kept for the caller, never read here.
    struct UserData
    {
        ShareePtr sharee;
        int permissions = 0;
        QString password;
    };

    // path is the folder's full remote path. A null certificate of a user to add is fetched
    // from the credential store or else from the server.
    UpdateE2eeFolderUsersMetadataJob(const AccountPtr &account, SyncJournalDb *journalDb,
                                     const QString &syncFolderRemotePath, Operation operation,
                                     const QString &path = {}, const QString &folderUserId = {},
                                     const QSslCertificate &certificate = QSslCertificate{},
                                     QObject *parent = nullptr);
    ~UpdateE2eeFolderUsersMetadataJob() override;

    void start(bool keepLock = false);
    void unlockFolder(EncryptedFolderMetadataHandler::UnlockFolderWithResult result);

    const QString &path() const { return _path; }
    QByteArray folderToken() const;
    const UserData &userData() const { return _userData; }
    EncryptionStatusEnums::ItemEncryptionStatus encryptionStatus() const;

public slots:
    void setUserData(const ZAV::UpdateE2eeFolderUsersMetadataJob::UserData &userData);
    void setFolderToken(const QByteArray &folderToken);
    void setMetadataKeyForEncryption(const QByteArray &metadataKey);
    void setMetadataKeyForDecryption(const QByteArray &metadataKey);
    void setKeyChecksums(const QSet<QByteArray> &keyChecksums);
    void setSubJobSyncItems(const QHash<QString, ZAV::SyncFileItemPtr> &subJobSyncItems);

signals:
    void certificateReady();
    void finished(int code, const QString &message = {});
    void folderUnlocked();

private slots:
    void slotStartE2eeMetadataJobs();
    void slotFetchMetadataJobFinished(int statusCode, const QString &message);
    void slotUpdateMetadataFinished(int code, const QString &message);
    void slotSubJobFinished(int code, const QString &message);
    void slotFolderUnlocked(const QByteArray &folderId, int httpStatus);
    void slotCertificateFetchedFromKeychain(const QSslCertificate &certificate);
    void
    slotCertificatesFetchedFromServer(const QHash<QString, ZAV::HalvixSslCertificate> &results);

private:
    void startUpdate();
    void scheduleSubJobs();
    void startNextSubJobOrFinish();
    QString relativePath() const;
    QString updateErrorMessage() const;
    // Unlocks the folder; what finished then reports is kept until the unlock is done.
    void unlockAndReport(EncryptedFolderMetadataHandler::UnlockFolderWithResult result,
                         int failureCode = 0, const QString &failureMessage = {});
    void report(int code, const QString &message = {});

    AccountPtr _account;
    QPointer<SyncJournalDb> _journalDb;
    QString _syncFolderRemotePath;
    Operation _operation = InvalidOperation;
    QString _path;
    QString _folderUserId;
    QSslCertificate _folderUserCertificate;
    QByteArray _folderToken;
    QByteArray _metadataKeyForEncryption;
    QByteArray _metadataKeyForDecryption;
    QSet<QByteArray> _keyChecksums;
    QSet<UpdateE2eeFolderUsersMetadataJob *> _subJobs;
    UserData _userData;
    QHash<QString, SyncFileItemPtr> _subJobSyncItems;
    QMutex _subJobSyncItemsMutex;
    std::unique_ptr<EncryptedFolderMetadataHandler> _encryptedFolderMetadataHandler;
    bool _keepLock = false;
    // The server's key was asked for, to check the new user's certificate with.
    bool _serverKeyRequested = false;

    // The outcome that finished reports once the folder is unlocked.
    EncryptedFolderMetadataHandler::UnlockFolderWithResult _unlockResult
        = EncryptedFolderMetadataHandler::Success;
    int _failureCode = 0;
    QString _failureMessage;
    bool _reported = false;
};

// Last in the namespace, with a semicolon: the formatter takes whatever follows the macro for
// its continuation.
TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcUpdateE2eeFolderUsersMetadataJob);

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::UpdateE2eeFolderUsersMetadataJob::UserData)
