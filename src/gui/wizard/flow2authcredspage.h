#pragma once

#include "creds/flow2auth.h"
#include "wizard/abstractcredentialswizardpage.h"

namespace ZAV {

class Flow2AuthWidget;

// The browser login page: every entry starts a new login flow in the browser; once the
// server hands out an app password the page gives the server URL to the controller, which
// proves the credentials this page builds. The page never enables Next itself.
class Flow2AuthCredsPage : public AbstractCredentialsWizardPage
{
    Q_OBJECT

public:
    Flow2AuthCredsPage();

    void initializePage() override;
    void cleanupPage() override;
    bool isComplete() const override;
    int nextId() const override;
    AbstractCredentials *createCredentials() const override;

    void setConnected();
    Flow2AuthWidget *flow2AuthWidget() const { return _flow2AuthWidget; }

signals:
    void connectToTLUrl(const QString &url);
    void pollNow();
    void styleChanged();

public slots:
    void slotFlow2AuthResult(ZAV::Flow2Auth::Result result, const QString &errorString,
                             const QString &user, const QString &appPassword);
    void slotPollNow();
    void slotStyleChanged();

private:
    QString _user;
    QString _appPassword;
    Flow2AuthWidget *_flow2AuthWidget;
};

} // namespace ZAV
