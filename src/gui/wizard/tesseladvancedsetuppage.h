#pragma once

#include "account/account.h"

#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QWizardPage>

#include <functional>
#include <memory>

class QAbstractButton;
class QDialog;
class QProgressIndicator;

namespace ZAV {

namespace Ui {
class TesselAdvancedSetupPage;
}

class ConfigFile;
class ElidedLabel;
class TesselWizard;

// The last page of the account set-up: the account just logged in beside the local folder of
// the first sync folder, and how that folder is set up (the local folder, everything or a
// selection of server folders or virtual files, the limits that ask before new folders are
// synchronised, and what happens to files already in the local folder). "Connect" hands the
// folders to the controller.
class TesselAdvancedSetupPage : public QWizardPage
{
    Q_OBJECT

public:
    // What the page needs of the dialog that picks the server folders to leave out. The dialog
    // deletes itself when closed; the three functions read it while it finishes.
    struct SelectiveSyncDialogHandle
    {
        QDialog *dialog = nullptr;
        std::function<QStringList()> collectBlockList;
        std::function<QStringList()> initialBlockList;
        std::function<qint64()> estimateSyncSize;
    };
    using SelectiveSyncDialogFactory
        = std::function<SelectiveSyncDialogHandle(const AccountPtr &account, const QString &folder,
                                                  const QStringList &blockList, QWidget *parent)>;
    // The maker of that dialog, set once by the code that has it; without one the choice of
    // folders offers nothing.
    static void setSelectiveSyncDialogFactory(SelectiveSyncDialogFactory factory);
    static bool hasSelectiveSyncDialogFactory();

    explicit TesselAdvancedSetupPage(TesselWizard *wizard);
    ~TesselAdvancedSetupPage() override;

    void initializePage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;

    void setRemoteFolder(const QString &remoteFolder);
    QString localFolder() const;
    QStringList blacklist() const { return _selectiveSyncBlacklist; }
    bool virtualFilesChosen() const;
    bool confirmLargeFolders() const;
    void setFoldersCreated();

signals:
    void createLocalAndRemoteFolders(const QString &localFolder, const QString &remoteFolder);

public slots:
    void setErrorString(const QString &message);
    void slotStyleChanged();
    void slotSelectFolder();
    void slotSyncEverythingClicked();
    void slotSelectiveSyncClicked();
    void slotVirtualFileSyncClicked();
    void slotQuotaRetrieved(const QVariantMap &result);

private:
    // The steps of the constructor and of initializePage.
    void setUpLabels();
    void connectSyncChoices();
    void proposeLocalFolder(const ConfigFile &cfg);
    void setUpForcedServer();

    void checkSyncModeButton(QAbstractButton *button);
    void refreshStatus();
    QString checkLocalSpace() const;
    qint64 availableLocalSpace() const;
    QUrl serverUrlWithUser() const;
    void checkVirtualFilesForFolder(const QString &path);
    void fetchUserAvatar();
    void showAccountInformation();
    void customizeStyle();
    void dimHints();
    void startSpinner();
    void stopSpinner();
    QString virtualFilesOptionText() const;

    std::unique_ptr<Ui::TesselAdvancedSetupPage> _ui;
    bool _checking = false;
    bool _created = false;
    bool _localFolderValid = false;
    QProgressIndicator *_progressIndicator;
    QString _remoteFolder;
    QStringList _selectiveSyncBlacklist;
    qint64 _rSize = -1;
    qint64 _rSelectedSize = -1;
    TesselWizard *_tesselWizard;
    ElidedLabel *_localPathLabel;
};

} // namespace ZAV
