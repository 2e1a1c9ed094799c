#pragma once

#include "network/determineauthtypejob.h"

#include <QWizardPage>

#include <memory>

class QProgressIndicator;

namespace ZAV {

namespace Ui {
class TesselSetupPage;
}

class AddCertificateDialog;
class TesselWizard;

// The server address page: the user types the server's address (or picks one of the brand's
// servers); the page cleans it up, checks that it names a host and hands it to the controller
// for the server check. It leaves only once the controller told the way to log in; after a
// failed secure connection it offers plain HTTP or a client certificate.
class TesselSetupPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit TesselSetupPage(QWidget *wizard);
    ~TesselSetupPage() override;

    void initializePage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;

    void setAuthType(ZAV::DetermineAuthTypeJob::AuthType type);
    void setServerUrl(const QString &text);
    // The address to check.
    QString url() const;

signals:
    void determineAuthType(const QString &address);

public slots:
    void setErrorString(const QString &message, bool retryHTTPonly);
    void startSpinner();
    void stopSpinner();
    void slotCertificateAccepted();
    void slotStyleChanged();
    void slotUrlChanged(const QString &text);
    void slotUrlEditFinished();
    void setupCustomization();

private:
    void customizeStyle();
    // Moves a user name and password typed into the address to the wizard, off the field.
    void takeUserInfoOfAddress();

    std::unique_ptr<Ui::TesselSetupPage> _ui;
    bool _authTypeKnown = false;
    bool _checking = false;
    DetermineAuthTypeJob::AuthType _authType = DetermineAuthTypeJob::Basic;
    QProgressIndicator *_progressIndicator;
    TesselWizard *_tesselWizard;
    AddCertificateDialog *_addCertDial = nullptr;
};

} // namespace ZAV
