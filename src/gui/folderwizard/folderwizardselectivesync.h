#pragma once

#include "account/account.h"

#include <QWizardPage>

class QCheckBox;

namespace ZAV {

class SelectiveSyncWidget;

// The folder wizard's last page: the server folder's tree to leave folders out of the
// connection, and, where virtual files can be had, the choice of them instead (which makes
// the tree moot). Finish hands the choice to the wizard's "useVirtualFiles" and
// "selectiveSyncBlackList" properties.
class FolderWizardSelectiveSync : public QWizardPage
{
    Q_OBJECT

public:
    explicit FolderWizardSelectiveSync(const AccountPtr &account);
    ~FolderWizardSelectiveSync() override;

    bool validatePage() override;
    void initializePage() override;
    void cleanupPage() override;

private slots:
    void virtualFilesCheckboxClicked();

private:
    QString virtualFilesText() const;

    SelectiveSyncWidget *_selectiveSync = nullptr;
    QCheckBox *_virtualFilesCheckBox = nullptr;
};

} // namespace ZAV
