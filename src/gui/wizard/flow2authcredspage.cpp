#include "wizard/flow2authcredspage.h"

#include "creds/credentialsfactory.h"
#include "creds/flow2authwidget.h"
#include "creds/webflowcredentials.h"
#include "wizard/tesselwizard.h"

#include <QVBoxLayout>

namespace ZAV {

Flow2AuthCredsPage::Flow2AuthCredsPage()
    : AbstractCredentialsWizardPage()
    , _flow2AuthWidget(new Flow2AuthWidget)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_flow2AuthWidget);

    connect(_flow2AuthWidget, &Flow2AuthWidget::authResult, this,
            &Flow2AuthCredsPage::slotFlow2AuthResult);
    connect(this, &Flow2AuthCredsPage::styleChanged, _flow2AuthWidget,
            &Flow2AuthWidget::slotStyleChanged);
    connect(this, &Flow2AuthCredsPage::pollNow, _flow2AuthWidget, &Flow2AuthWidget::slotPollNow);
}

void Flow2AuthCredsPage::initializePage()
{
    auto *tesselWizard = qobject_cast<TesselWizard *>(wizard());
    if (!tesselWizard || !tesselWizard->account())
        return;
    tesselWizard->account()->setCredentials(CredentialsFactory::create(QStringLiteral("http")));
    _flow2AuthWidget->startAuth(tesselWizard->account().data());
    _flow2AuthWidget->slotStyleChanged();
}

void Flow2AuthCredsPage::cleanupPage()
{
    if (QWizard *w = wizard())
        w->show();
    _flow2AuthWidget->resetAuth(nullptr);
    _user.clear();
    _appPassword.clear();
}

void Flow2AuthCredsPage::slotFlow2AuthResult(Flow2Auth::Result result, const QString &errorString,
                                             const QString &user, const QString &appPassword)
{
    Q_UNUSED(errorString)
    switch (result) {
    case Flow2Auth::NotSupported:
    case Flow2Auth::Error:
        // The widget shows what went wrong; the window comes back for the user to read it.
        if (QWizard *w = wizard())
            w->show();
        break;
    case Flow2Auth::LoggedIn: {
        _user = user;
        _appPassword = appPassword;
        auto *tesselWizard = qobject_cast<TesselWizard *>(wizard());
        if (tesselWizard && tesselWizard->account())
            emit connectToTLUrl(tesselWizard->account()->url().toString());
        break;
    }
    }
}

bool Flow2AuthCredsPage::isComplete() const
{
    return false;
}

int Flow2AuthCredsPage::nextId() const
{
    return TesselWizard::Page_AdvancedSetup;
}

AbstractCredentials *Flow2AuthCredsPage::createCredentials() const
{
    auto *tesselWizard = qobject_cast<TesselWizard *>(wizard());
    if (!tesselWizard)
        return new WebFlowCredentials(_user, _appPassword);
    return new WebFlowCredentials(_user, _appPassword, tesselWizard->clientSslCertificate(),
                                  tesselWizard->clientSslKey(),
                                  tesselWizard->clientSslCaCertificates());
}

void Flow2AuthCredsPage::setConnected()
{
    if (auto *tesselWizard = qobject_cast<TesselWizard *>(wizard()))
        tesselWizard->raiseToFront();
}

void Flow2AuthCredsPage::slotPollNow()
{
    emit pollNow();
}

void Flow2AuthCredsPage::slotStyleChanged()
{
    emit styleChanged();
}

} // namespace ZAV
