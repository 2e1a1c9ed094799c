#pragma once

#include <QWizardPage>

namespace ZAV {

class AbstractCredentials;

// A wizard page that ends with credentials: it builds them, on request, from what it holds.
class AbstractCredentialsWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    using QWizardPage::QWizardPage;

    // New credentials, owned by the caller.
    virtual AbstractCredentials *createCredentials() const = 0;
};

} // namespace ZAV
