#pragma once

#include "accounts/accountstate.h"
#include "accounts/userinfo.h"
#include "settings/folderstatusmodel.h"
#include "syncenums.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAction;
class QDialog;
class QModelIndex;
class QWizard;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcAccountSettings)

class Folder;
class FolderStatusDelegate;

namespace Ui {
class AccountSettings;
}

// The settings page of one account: how the account is connected, its storage quota, its
// end-to-end encryption, the tree of its synchronised folders with their server folders and
// what to do with each, its own connection settings, and the choice of what to synchronise.
// The page keeps no settings of its own: every change lands in the folder manager, a folder,
// its journal or its virtual files at once.
class AccountSettings : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(ZAV::AccountState *accountState MEMBER _accountState)

public:
    // The windows of other parts of the program that the page opens. Each is given where that
    // window is built; one that is not given opens nothing, and the page says so in its log.
    struct Dialogs
    {
        // The folder wizard for a new folder of the account. The wizard holds the field
        // "sourceFolder" and the properties "targetPath", "useVirtualFiles" and
        // "selectiveSyncBlackList" once accepted.
        std::function<QWizard *(AccountState *accountState, QWidget *parent)> folderWizard;
        // The one question before a folder is switched to virtual files: calls back with the
        // answer.
        std::function<void(QWidget *parent, const std::function<void(bool)> &callback)>
            askExperimentalVirtualFiles;
        // The editor of an ignore file, loaded from it; its slot slotWriteIgnoreFile(QString)
        // writes the file.
        std::function<QWidget *(const QString &ignoreFile, QWidget *parent)> ignoreListEditor;
        // The dialog that makes a new folder in the directory.
        std::function<QDialog *(const QString &directory, QWidget *parent)> newFolderDialog;
        // The account's own proxy and bandwidth settings.
        std::function<QWidget *(const AccountPtr &account, QWidget *parent)> connectionSettings;
    };
    static Dialogs &dialogs();

    AccountSettings(ZAV::AccountState *accountState, QWidget *parent = nullptr);
    ~AccountSettings() override;

    QSize sizeHint() const override;
    bool event(QEvent *event) override;

    FolderStatusModel *model() const { return _model; }
    // The alias of the folder whose row is current; empty without one.
    QString currentFolderAlias() const;

signals:
    void folderChanged();
    void openFolderAlias(const QString &alias);
    void showIssuesList(ZAV::AccountState *account);
    void styleChanged();

public slots:
    ZAV::AccountState *accountsState() const { return _accountState.data(); }
    void slotAccountStateChanged();
    void showConnectionLabel(const QString &message, QStringList errors = QStringList());
    void slotUpdateQuota(qint64 total, qint64 used);
    void refreshSelectiveSyncStatus();
    void slotSelectiveSyncChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                  const QList<int> &roles);
    void slotHideSelectiveSyncWidget();
    void doExpand();
    void slotLinkActivated(const QString &link);
    void slotToggleSignInState();
    void customizeStyle();
    void slotStyleChanged();

    // ---- the folders
    void slotCustomContextMenuRequested(const QPoint &pos);
    void slotSubfolderContextMenuRequested(const QModelIndex &idx, const QPoint &point);
    void slotFolderListClicked(const QModelIndex &indx);
    void slotAddFolder();
    void slotFolderWizardAccepted();
    void slotFolderWizardRejected();
    void slotRemoveCurrentFolder();
    void slotEnableCurrentFolder(bool terminate = false);
    void slotForceSyncCurrentFolder();
    void slotScheduleCurrentFolder();
    void slotScheduleCurrentFolderForceRemoteDiscovery();
    void slotOpenCurrentFolder();
    void slotOpenCurrentLocalSubFolder();
    void slotEditCurrentIgnoredFiles();
    void slotEditCurrentLocalIgnoredFiles();
    void openIgnoredFilesDialog(const QString &absFolderPath);
    void slotOpenMakeFolderDialog();
    void slotSetCurrentFolderAvailability(ZAV::PinState state);
    void slotSetSubFolderAvailability(ZAV::Folder *folder, const QString &path,
                                      ZAV::PinState state);
    void slotEnableVfsCurrentFolder();
    void slotDisableVfsCurrentFolder();

    // ---- end-to-end encryption
    void checkClientSideEncryptionState();
    void slotE2eEncryptionGenerateKeys();
    void slotE2eEncryptionInitializationFinished(bool isNewMnemonicGenerated);
    void slotE2eEncryptionMnemonicReady();
    void displayMnemonic(const QString &mnemonic);
    void disableEncryptionForAccount(const ZAV::AccountPtr &account);
    void resetE2eEncryption();
    void slotMarkSubfolderEncrypted(ZAV::FolderStatusModel::SubFolderInfo *folderInfo);
    void slotEncryptFolderFinished(int status);
    void slotPossiblyUnblacklistE2EeFoldersAndRestartSync();

private:
    // The status line of a known account in the state.
    void showConnectionStatus(ZAV::AccountState::State state);

    // The steps of the constructor.
    void setUpConnectionSettingsTab();
    void connectFolderList();
    void addSyncShortcuts();
    void setUpSelectiveSyncBar();

    void initializeE2eEncryption();
    // The bar without encryption set up: hidden, with the action that sets it up.
    void showE2eNotSetUp();
    void removeActionFromEncryptionMessage(const QString &actionId);
    QAction *addActionToEncryptionMessage(const QString &text, const QString &actionId);
    // Whether the subfolder can be encrypted now; tells the user why not.
    bool isFolderReadyForEncryption(ZAV::Folder *folder, const QString &relativePath);
    void encryptSubfolder(const QString &alias, const QString &relativePath,
                          const QByteArray &fileId);
    void updateBlackListAndScheduleFolderSync(const QStringList &blackList, ZAV::Folder *folder,
                                              const QStringList &foldersToRemoveFromBlacklist);
    void folderTerminateSyncAndUpdateBlackList(const QStringList &blackList, ZAV::Folder *folder,
                                               const QStringList &foldersToRemoveFromBlacklist);

    // The steps of the folder actions.
    void addVfsEntries(class QMenu *menu, ZAV::Folder *folder);
    void showFolderWizard();
    // Runs the switch now, or once the folder's run has ended.
    void switchVfsWhenIdle(ZAV::Folder *folder, const std::function<void()> &switchVfs);
    bool encryptionSetUp() const;
    AccountPtr account() const;

    Ui::AccountSettings *_ui;
    FolderStatusModel *_model;
    FolderStatusDelegate *_delegate;
    QPointer<AccountState> _accountState;
    UserInfo _userInfo;
    // Per folder alias: the wait for the end of the folder's run before its block list is
    // rewritten.
    QHash<QString, QMetaObject::Connection> _folderBlackListUpdates;
};

} // namespace ZAV
