#pragma once

#include "accounts/accountstate.h"
#include "base/syncfileitem.h"

#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcEditLocallyJob)

class Folder;

// Opens the local copy of one of the user's server files in its default application, once it
// is the synced, current copy: finds the sync folder that holds the path, brings the file up
// to date with a sync limited to it, locks it on the server where the server offers locks, and
// opens it. Every failure is shown to the user and ends the job with error; success ends it
// with finished.
class EditLocallyJob : public QObject
{
    Q_OBJECT

public:
    // relPath: the file's path below the user's server root, without a leading "/".
    explicit EditLocallyJob(const AccountStatePtr &accountState, const QString &relPath,
                            QObject *parent = nullptr);
    ~EditLocallyJob() override;

    // Whole minutes left of a lock taken at lockTime (seconds since 1970) for lockTimeout
    // seconds; 0 once it has run out.
    static int remainingLockMinutes(qint64 lockTime, qint64 lockTimeout);
    // The first folder of the account (by user id) that holds the path (relative to the
    // user's server root) and does not exclude it; null when there is none.
    static Folder *folderForServerPath(const QString &path, const QString &userId);

signals:
    void error(const QString &message, const QString &informativeText);
    void finished();
    void callShowError(const QString &message, const QString &informativeText);

public slots:
    void startSetup();
    void startEditLocally();
    void fetchRemoteFileParentInfo();
    void startSyncBeforeOpening();
    void proceedWithSetup();
    void findAfolderAndConstructPaths();
    void showError(const QString &message, const QString &informativeText);
    void slotItemDiscovered(const ZAV::SyncFileItemPtr &item);
    void slotItemCompleted(const ZAV::SyncFileItemPtr &item);
    void slotLsColJobFinishedWithError(QNetworkReply *reply);
    void slotDirectoryListingIterated(const QString &name,
                                      const QMap<QString, QString> &properties);
    void processLocalItem();
    void openFile();
    void lockFile(const QString &etag);
    void fileAlreadyLocked();
    void fileLockSuccess(const ZAV::SyncFileItemPtr &item);
    void fileLockError(const QString &errorMessage);
    void fileLockProcedureComplete(const QString &notificationTitle,
                                   const QString &notificationMessage, bool success);
    void disconnectFolderSignals();

private:
    bool eraseBlacklistRecordForItem();
    bool hasValidParentItem() const;
    bool prepareParentItemForSync() const;
    QString pathRelativeToFolderRoot() const;
    void finishOpening(bool opened);
    static void startSyncWhenIdle(Folder *folder);

    bool _syncFolderAfterOpening = false;
    AccountStatePtr _accountState;
    QString _relPath;
    QString _relativePathToRemoteRoot;
    QString _parentRelativePath;
    SyncFileItemPtr _fileParentItem;
    QString _fileName;
    QString _localFilePath;
    QPointer<Folder> _folderForFile;
    QMetaObject::Connection _syncFinishedConnection;
    QList<QMetaObject::Connection> _folderSignalConnections;
    QList<QMetaObject::Connection> _syncSignalConnections;
};

} // namespace ZAV
