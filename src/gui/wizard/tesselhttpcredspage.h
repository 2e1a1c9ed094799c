#pragma once

#include "wizard/abstractcredentialswizardpage.h"

#include <memory>

class QProgressIndicator;

namespace ZAV {

namespace Ui {
class TesselHttpCredsPage;
}

class TesselWizard;

// The user name and password page: it hands the server URL to the controller, which proves
// the credentials this page builds, and leaves once the controller succeeded.
class TesselHttpCredsPage : public AbstractCredentialsWizardPage
{
    Q_OBJECT

public:
    explicit TesselHttpCredsPage(QWidget *wizard = nullptr);
    ~TesselHttpCredsPage() override;

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;
    int nextId() const override;
    AbstractCredentials *createCredentials() const override;

    void setConnected();
    void setErrorString(const QString &message);

signals:
    void connectToTLUrl(const QString &url);

public slots:
    void slotStyleChanged();

private:
    void startSpinner();
    void stopSpinner();

    std::unique_ptr<Ui::TesselHttpCredsPage> _ui;
    bool _connected = false;
    QProgressIndicator *_progressIndicator;
    TesselWizard *_tesselWizard;
};

} // namespace ZAV
