#pragma once

#include "account/account.h"

#include <QWizard>

namespace ZAV {

// Adds one more sync connection to an account: the local folder (page 0), the server folder
// (page 1, absent for brands with a single sync folder) and what of it to synchronise (page 2).
// The opener reads the results once the wizard is accepted: the field "sourceFolder" and the
// properties "targetPath", "useVirtualFiles" and "selectiveSyncBlackList". It writes nothing
// itself but the server folders the user creates on page 1.
class FolderWizard : public QWizard
{
    Q_OBJECT

public:
    enum PageIds {
        Page_Source = 0,
        Page_Target = 1,
        Page_SelectiveSync = 2,
    };

    explicit FolderWizard(AccountPtr account, QWidget *parent = nullptr);
    ~FolderWizard() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Setting the title format again makes the wizard lay its pages out anew.
    void relayoutSoon();

    AccountPtr _account;
    bool _relayoutPending = false;
};

} // namespace ZAV
