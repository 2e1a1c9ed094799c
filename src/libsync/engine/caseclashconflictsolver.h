#pragma once

#include "tavrelsynclib.h"

#include "account/account.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

class QNetworkReply;

namespace ZAV {

class SyncJournalDb;

// Resolves a case clash by renaming the clashing server file to a name the user chose: checks
// that the user may rename it, that the new name is free and that the file is still there,
// moves it on the server, then forgets the clash in the journal and removes the local copy
// that stood in for it.
class TAVRELSYNC_EXPORT CaseClashConflictSolver : public QObject
{
    Q_OBJECT

    Q_PROPERTY(bool allowedToRename READ allowedToRename NOTIFY allowedToRenameChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)

public:
    // targetFilePath: the clashing file's absolute local path under its server name;
    // conflictFilePath: the absolute path of the local copy that holds it; remotePath: the
    // folder's server root ("/" for the account's root); localPath: the folder's local root.
    explicit CaseClashConflictSolver(const QString &targetFilePath, const QString &conflictFilePath,
                                     const QString &remotePath, const QString &localPath,
                                     AccountPtr account, SyncJournalDb *journal,
                                     QObject *parent = nullptr);

    bool allowedToRename() const;
    QString errorString() const;

signals:
    void allowedToRenameChanged();
    void errorStringChanged();
    void done();
    void failed();

public slots:
    void checkIfAllowedToRename();
    // newFilename is relative to the folder's server root.
    void solveConflict(const QString &newFilename);

private slots:
    void onRemoteDestinationFileAlreadyExists();
    void onRemoteDestinationFileDoesNotExist(QNetworkReply *reply);
    void onPropfindPermissionSuccess(const QVariantMap &values);
    void onPropfindPermissionError(QNetworkReply *reply);
    void onRemoteSourceFileAlreadyExists();
    void onRemoteSourceFileDoesNotExist();
    void onMoveJobFinished(QNetworkReply *reply);

private:
    QString remoteNewFilename() const;
    QString remoteTargetFilePath() const;
    // The server path of a path relative to the folder's server root.
    QString remoteFolderPath(const QString &relativePath) const;

    void onCheckIfAllowedToRenameComplete(const QVariantMap &values,
                                          QNetworkReply *reply = nullptr);
    void processLeadingOrTrailingSpacesError(const QString &fileName);
    void reportDestinationExists();
    void setAllowedToRename(bool allowed);
    void setErrorString(const QString &errorString);

    AccountPtr _account;
    QString _targetFilePath;
    QString _conflictFilePath;
    QString _newFilename;
    QString _remotePath;
    QString _localPath;
    QString _errorString;
    SyncJournalDb *_journal = nullptr;
    bool _allowedToRename = false;
};

} // namespace ZAV
