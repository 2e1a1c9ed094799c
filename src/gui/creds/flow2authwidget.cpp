#include "creds/flow2authwidget.h"
#include "ui_flow2authwidget.h"

#include "base/linklabel.h"
#include "base/wizardcommon.h"
#include "config/theme.h"
#include "qprogressindicator.h"

namespace ZAV {

Flow2AuthWidget::Flow2AuthWidget(QWidget *parent)
    : QWidget(parent)
    , _ui(std::make_unique<Ui::Flow2AuthWidget>())
    , _progressIndicator(new QProgressIndicator(this))
{
    _ui->setupUi(this);

    WizardCommon::initErrorLabel(_ui->errorLabel);
    _ui->errorLabel->setTextFormat(Qt::RichText);

    connect(_ui->openLinkLabel, &LinkLabel::clicked, this, &Flow2AuthWidget::slotOpenBrowser);
    connect(_ui->copyLinkLabel, &LinkLabel::clicked, this,
            &Flow2AuthWidget::slotCopyLinkToClipboard);

    QSizePolicy sizePolicy = _progressIndicator->sizePolicy();
    sizePolicy.setRetainSizeWhenHidden(true);
    _progressIndicator->setSizePolicy(sizePolicy);
    _ui->progressLayout->addWidget(_progressIndicator);
    stopSpinner(false);

    customizeStyle();
}

Flow2AuthWidget::~Flow2AuthWidget()
{
    // A flow that still runs goes with the widget.
    delete _asyncAuth.data();
}

void Flow2AuthWidget::startAuth(Account *account)
{
    if (_asyncAuth) {
        _asyncAuth->disconnect(this);
        _asyncAuth->setParent(nullptr);
        _asyncAuth->deleteLater();
        _asyncAuth.clear();
        _statusUpdateSkipCount = 0;
    }
    if (!account)
        return;

    _account = account;
    _asyncAuth = new Flow2Auth(_account, this);
    connect(_asyncAuth.data(), &Flow2Auth::result, this, &Flow2AuthWidget::slotAuthResult,
            Qt::QueuedConnection);
    connect(_asyncAuth.data(), &Flow2Auth::statusChanged, this,
            &Flow2AuthWidget::slotStatusChanged);
    connect(this, &Flow2AuthWidget::pollNow, _asyncAuth.data(), &Flow2Auth::slotPollNow);
    _asyncAuth->openBrowser();
}

void Flow2AuthWidget::resetAuth(Account *account)
{
    startAuth(account);
}

void Flow2AuthWidget::slotAuthResult(Flow2Auth::Result result, const QString &errorString,
                                     const QString &user, const QString &appPassword)
{
    stopSpinner(false);

    switch (result) {
    case Flow2Auth::NotSupported:
        _ui->errorLabel->setText(
            tr("Unable to open the Browser, please copy the link to your Browser."));
        _ui->errorLabel->show();
        break;
    case Flow2Auth::Error:
        _ui->errorLabel->setText(errorString);
        _ui->errorLabel->show();
        break;
    case Flow2Auth::LoggedIn:
        _ui->errorLabel->hide();
        break;
    }

    emit authResult(result, errorString, user, appPassword);
}

void Flow2AuthWidget::slotPollNow()
{
    emit pollNow();
}

void Flow2AuthWidget::slotStatusChanged(Flow2Auth::PollStatus status, int secondsLeft)
{
    switch (status) {
    case Flow2Auth::PollCountdown:
        if (_statusUpdateSkipCount > 0) {
            --_statusUpdateSkipCount;
            break;
        }
        _ui->statusLabel->setText(tr("Waiting for authorization")
                                  + QString::fromUtf8("\u2026 (%1)").arg(secondsLeft));
        stopSpinner(true);
        break;
    case Flow2Auth::PollNow:
        // A poll replaces the "Link copied" notice: the countdown after it shows at once.
        _statusUpdateSkipCount = 0;
        _ui->statusLabel->setText(tr("Polling for authorization") + QString::fromUtf8("\u2026"));
        startSpinner();
        break;
    case Flow2Auth::FetchToken:
        _statusUpdateSkipCount = 0;
        _ui->statusLabel->setText(tr("Starting authorization") + QString::fromUtf8("\u2026"));
        startSpinner();
        break;
    case Flow2Auth::LinkCopied:
        _ui->statusLabel->setText(tr("Link copied to clipboard."));
        _statusUpdateSkipCount = 3;
        stopSpinner(true);
        break;
    }
}

void Flow2AuthWidget::startSpinner()
{
    WizardCommon::setSpinning(_ui->progressLayout, _progressIndicator, true);
    _ui->statusLabel->setVisible(true);
    _ui->openLinkLabel->setEnabled(false);
    _ui->copyLinkLabel->setEnabled(false);
}

void Flow2AuthWidget::stopSpinner(bool showStatusLabel)
{
    WizardCommon::setSpinning(_ui->progressLayout, _progressIndicator, false);
    _ui->statusLabel->setVisible(showStatusLabel);
    _ui->openLinkLabel->setEnabled(_statusUpdateSkipCount == 0);
    _ui->copyLinkLabel->setEnabled(_statusUpdateSkipCount == 0);
}

void Flow2AuthWidget::slotOpenBrowser()
{
    _ui->errorLabel->hide();
    if (_asyncAuth)
        _asyncAuth->openBrowser();
}

void Flow2AuthWidget::slotCopyLinkToClipboard()
{
    _ui->errorLabel->hide();
    if (_asyncAuth)
        _asyncAuth->copyLinkToClipboard();
}

void Flow2AuthWidget::slotStyleChanged()
{
    customizeStyle();
}

void Flow2AuthWidget::setLogo()
{
    const QColor backgroundColor = palette().window().color();
    const QString logoIconFileName = Theme::instance()->isBranded()
        ? Theme::hidpiFileName(QStringLiteral("external.png"), backgroundColor)
        : Theme::hidpiFileName(QStringLiteral(":/client/theme/colored/external.png"));
    _ui->logoLabel->setPixmap(QPixmap(logoIconFileName));
}

void Flow2AuthWidget::customizeStyle()
{
    setLogo();
    _progressIndicator->setColor(Theme::isDarkColor(palette().window().color()) ? Qt::white
                                                                                : Qt::black);
    _ui->openLinkLabel->setText(tr("Reopen Browser"));
    _ui->openLinkLabel->setAlignment(Qt::AlignCenter);
    _ui->copyLinkLabel->setText(tr("Copy Link"));
    _ui->copyLinkLabel->setAlignment(Qt::AlignCenter);
    WizardCommon::dimHintLabel(_ui->statusLabel);
}

} // namespace ZAV
