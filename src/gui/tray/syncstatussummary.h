#pragma once

#include "accounts/accountstate.h"
#include "folders/folder.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <set>

namespace ZAV {

class ProgressInfo;

// What the strip under the tray window's header says about the current account's folders: in
// sync, syncing (with a progress figure), paused, offline (with the account's state and the
// reason it gives) or in trouble. The QML strip makes one and calls load() whenever the window
// or the current account changes.
class SyncStatusSummary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double syncProgress READ syncProgress NOTIFY syncProgressChanged)
    Q_PROPERTY(QUrl syncIcon READ syncIcon NOTIFY syncIconChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
    Q_PROPERTY(QString syncStatusString READ syncStatusString NOTIFY syncStatusStringChanged)
    Q_PROPERTY(QString syncStatusDetailString READ syncStatusDetailString NOTIFY
                   syncStatusDetailStringChanged)
    Q_PROPERTY(qint64 totalFiles READ totalFiles NOTIFY totalFilesChanged)
    // The account is signed out: the strip offers to log in.
    Q_PROPERTY(bool signedOut READ signedOut NOTIFY signedOutChanged)

public:
    // Where load() finds the account state of the tray's current user; a null pointer means
    // there is no current user. The tray plugs its account list in here (process-wide, as QML
    // makes the summaries).
    using CurrentAccountStateSource = std::function<AccountStatePtr()>;
    static void setCurrentAccountStateSource(CurrentAccountStateSource source);
    static bool hasCurrentAccountStateSource();

    explicit SyncStatusSummary(QObject *parent = nullptr);
    ~SyncStatusSummary() override;

    double syncProgress() const { return _progress; }
    QUrl syncIcon() const { return _syncIcon; }
    bool syncing() const { return _isSyncing; }
    QString syncStatusString() const { return _syncStatusString; }
    QString syncStatusDetailString() const { return _syncStatusDetailString; }
    qint64 totalFiles() const { return _totalFiles; }
    bool signedOut() const { return _signedOut; }

public slots:
    void load();

signals:
    void syncProgressChanged();
    void syncIconChanged();
    void syncingChanged();
    void syncStatusStringChanged();
    void syncStatusDetailStringChanged();
    void totalFilesChanged();
    void signedOutChanged();

private:
    void setAccountState(const AccountStatePtr &accountState);
    void initSyncState();
    void showOffline();
    // The account's state as the settings window names it, with the errors of its last
    // connection check where those say why.
    QString offlineReason() const;
    // Shows the state of a folder of the account whose last run failed, if one still has.
    void showFailedFolders();
    void markFolderAsError(const Folder *folder);
    void markFolderAsSuccess(const Folder *folder);
    bool folderErrors() const { return !_foldersWithErrors.empty(); }
    bool folderError(const Folder *folder) const;
    bool belongsToHeldAccount(const Folder *folder) const;

    void slotFolderListChanged(const Folder::Map &folderMap);
    void slotFolderSyncStateChange(Folder *folder);
    void slotProgressInfo(const ProgressInfo &progress);
    void slotConnectionStateChanged();
    void slotAccountStateChanged();

    void setSyncStateForFolder(const Folder *folder);
    void setSyncProgress(double value);
    void setSyncing(bool value);
    void setSyncStatusString(const QString &value);
    void setSyncStatusDetailString(const QString &value);
    void setSyncIcon(const QUrl &value);
    void setTotalFiles(qint64 value);
    void setSignedOut(bool value);

    AccountStatePtr _accountState;
    // Aliases of the folders whose last run ended in an error or a warning.
    std::set<QString> _foldersWithErrors;
    QUrl _syncIcon;
    double _progress = 1.0;
    bool _isSyncing = false;
    qint64 _totalFiles = 0;
    bool _signedOut = false;
    QString _syncStatusString;
    QString _syncStatusDetailString;
};

} // namespace ZAV
