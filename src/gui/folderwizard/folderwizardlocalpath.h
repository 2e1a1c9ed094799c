#pragma once

#include "account/account.h"
#include "folderwizard/formatwarningswizardpage.h"

#include <QUrl>

#include <memory>

namespace ZAV {

namespace Ui {
class FolderWizardLocalPath;
}

// The folder wizard's page of the local folder. Its path is the wizard's mandatory field
// "sourceFolder"; Next stays disabled while the folder manager's checks refuse it, and the page
// is not left while the folder cannot be made (or written to), the system's reason shown.
class FolderWizardLocalPath : public FormatWarningsWizardPage
{
    Q_OBJECT

public:
    explicit FolderWizardLocalPath(const AccountPtr &account);
    ~FolderWizardLocalPath() override;

    bool isComplete() const override;
    bool validatePage() override;
    void initializePage() override;
    void cleanupPage() override;

protected slots:
    void slotChooseLocalFolder();

private:
    std::unique_ptr<Ui::FolderWizardLocalPath> _ui;
    AccountPtr _account;
    // The account's address with its user, as the checks compare it with other folders'.
    QUrl _serverUrl;
};

} // namespace ZAV
