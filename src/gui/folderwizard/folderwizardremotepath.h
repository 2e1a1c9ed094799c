#pragma once

#include "account/account.h"
#include "folderwizard/formatwarningswizardpage.h"

#include <QMap>
#include <QStringList>
#include <QTimer>

#include <memory>

class QNetworkReply;
class QTreeWidgetItem;

namespace ZAV {

class LsColJob;

namespace Ui {
class FolderWizardRemotePath;
}

// The first child of the item, in child order, whose text is exactly the given one; null when
// there is none.
QTreeWidgetItem *childItemWithText(QTreeWidgetItem *parent, const QString &text);

// The folder wizard's page of the server folder: the account's folder tree, listed one level
// at a time as the user expands it, a typed path looked up on the server after a pause, new
// server folders below the selected one, and warnings (that never block) where the choice
// overlaps a folder the account already syncs. The choice goes to the wizard's "targetPath"
// property, with a leading '/' ("/" for the whole account).
class FolderWizardRemotePath : public FormatWarningsWizardPage
{
    Q_OBJECT

public:
    explicit FolderWizardRemotePath(const AccountPtr &account);
    ~FolderWizardRemotePath() override;

    bool isComplete() const override;
    void initializePage() override;
    void cleanupPage() override;

protected slots:
    void showWarn(const QString &message = QString()) const;
    void slotAddRemoteFolder();
    void slotCreateRemoteFolder(const QString &folder);
    void slotCreateRemoteFolderFinished();
    void slotHandleMkdirNetworkError(QNetworkReply *reply);
    void slotHandleLsColNetworkError(QNetworkReply *reply);
    void slotUpdateDirectories(const QStringList &list);
    void slotGatherEncryptedPaths(const QString &path, const QMap<QString, QString> &properties);
    void slotRefreshFolders();
    void slotItemExpanded(QTreeWidgetItem *item);
    void slotCurrentItemChanged(QTreeWidgetItem *item);
    void slotFolderEntryEdited(const QString &text);
    void slotLsColFolderEntry();
    void slotTypedPathFound(const QStringList &subpaths);

private:
    LsColJob *startFolderListing(const QString &path);
    bool selectItemForPath(const QString &path);
    void insertPathTrail(QTreeWidgetItem *parent, QStringList folders, const QString &path);

    std::unique_ptr<Ui::FolderWizardRemotePath> _ui;
    AccountPtr _account;
    QTimer _lscolTimer;
    QStringList _encryptedPaths;
};

} // namespace ZAV
