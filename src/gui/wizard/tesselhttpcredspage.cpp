#include "wizard/tesselhttpcredspage.h"
#include "ui_tesselhttpcredspage.h"

#include "base/wizardcommon.h"
#include "config/theme.h"
#include "creds/httpcredentialsgui.h"
#include "qprogressindicator.h"
#include "wizard/tesselwizard.h"

#include <QApplication>
#include <QUrl>

namespace ZAV {

TesselHttpCredsPage::TesselHttpCredsPage(QWidget *wizard)
    : AbstractCredentialsWizardPage()
    , _ui(std::make_unique<Ui::TesselHttpCredsPage>())
    , _progressIndicator(new QProgressIndicator(this))
    , _tesselWizard(qobject_cast<TesselWizard *>(wizard))
{
    _ui->setupUi(this);

    registerField(QStringLiteral("TLUser*"), _ui->leUsername);
    registerField(QStringLiteral("TLPasswd*"), _ui->lePassword);

    Theme *theme = Theme::instance();
    switch (theme->userIDType()) {
    case Theme::UserIDEmail:
        _ui->usernameLabel->setText(tr("&Email"));
        break;
    case Theme::UserIDCustom:
        _ui->usernameLabel->setText(theme->customUserID());
        break;
    case Theme::UserIDUserName:
        break;
    }
    _ui->leUsername->setPlaceholderText(theme->userIDHint());

    setTitle(WizardCommon::headerTitleFormat().arg(tr("Connect to %1").arg(theme->appNameGUI())));
    setSubTitle(WizardCommon::headerSubTitleFormat().arg(tr("Enter user credentials")));

    _ui->resultLayout->addWidget(_progressIndicator);
    stopSpinner();

    _ui->topLabel->hide();
    _ui->bottomLabel->hide();
    const QVariant top = theme->customMedia(Theme::SetupTop);
    if (!top.isNull())
        WizardCommon::placeCustomMedia(top, _ui->topLabel);
    const QVariant bottom = theme->customMedia(Theme::SetupBottom);
    if (!bottom.isNull())
        WizardCommon::placeCustomMedia(bottom, _ui->bottomLabel);
}

TesselHttpCredsPage::~TesselHttpCredsPage() = default;

void TesselHttpCredsPage::initializePage()
{
    WizardCommon::initErrorLabel(_ui->errorLabel);

    const AccountPtr account = _tesselWizard ? _tesselWizard->account() : AccountPtr();
    if (!account)
        return;

    if (auto *httpCreds = qobject_cast<HttpCredentials *>(account->credentials())) {
        const QString user = httpCreds->fetchUser();
        if (!user.isEmpty())
            _ui->leUsername->setText(user);
    } else {
        // What the user typed into the address; the address itself no longer holds it.
        QString user = _tesselWizard->urlUser();
        QString password = _tesselWizard->urlPassword();
        if (user.isEmpty()) {
            QUrl url = account->url();
            if (url.userName().isEmpty())
                url = QUrl(_tesselWizard->serverUrl());
            user = url.userName(QUrl::FullyDecoded);
            password = url.password(QUrl::FullyDecoded);
        }
        if (!user.isEmpty())
            _ui->leUsername->setText(user);
        if (!password.isEmpty())
            _ui->lePassword->setText(password);
    }

    const QString appPasswordText = HttpCredentialsGui::requestAppPasswordText(account.data());
    _ui->tokenLabel->setText(appPasswordText);
    _ui->tokenLabel->setVisible(!appPasswordText.isEmpty());
    _ui->leUsername->setFocus();
}

void TesselHttpCredsPage::cleanupPage()
{
    _ui->leUsername->clear();
    _ui->lePassword->clear();
}

bool TesselHttpCredsPage::validatePage()
{
    if (_ui->leUsername->text().isEmpty() || _ui->lePassword->text().isEmpty())
        return false;

    if (_connected) {
        _connected = false;
        emit completeChanged();
        stopSpinner();
        return true;
    }

    _ui->errorLabel->setVisible(false);
    startSpinner();
    if (_tesselWizard && _tesselWizard->account())
        _tesselWizard->account()->clearCookieJar();
    emit completeChanged();
    emit connectToTLUrl(field(QStringLiteral("TLUrl")).toString().simplified());
    return false;
}

int TesselHttpCredsPage::nextId() const
{
    return TesselWizard::Page_AdvancedSetup;
}

void TesselHttpCredsPage::setConnected()
{
    _connected = true;
    stopSpinner();
}

void TesselHttpCredsPage::setErrorString(const QString &message)
{
    if (message.isEmpty()) {
        _ui->errorLabel->setVisible(false);
    } else {
        _ui->errorLabel->setVisible(true);
        _ui->errorLabel->setText(message);
    }
    emit completeChanged();
    stopSpinner();
}

AbstractCredentials *TesselHttpCredsPage::createCredentials() const
{
    return new HttpCredentialsGui(_ui->leUsername->text(), _ui->lePassword->text(),
                                  _tesselWizard ? _tesselWizard->clientCertBundle() : QByteArray(),
                                  _tesselWizard ? _tesselWizard->clientCertPassword()
                                                : QByteArray());
}

void TesselHttpCredsPage::slotStyleChanged()
{
    _progressIndicator->setColor(QApplication::palette().color(QPalette::Text));
    // A rich text takes the link colour of the palette it was set under: set again, the link
    // follows the new palette.
    const QString token = _ui->tokenLabel->text();
    _ui->tokenLabel->clear();
    _ui->tokenLabel->setText(token);
}

void TesselHttpCredsPage::startSpinner()
{
    WizardCommon::setSpinning(_ui->resultLayout, _progressIndicator, true);
}

void TesselHttpCredsPage::stopSpinner()
{
    WizardCommon::setSpinning(_ui->resultLayout, _progressIndicator, false);
}

} // namespace ZAV
