#include "flow2authwidget.h"

#include "linklabel.h"
#include "qprogressindicator.h"
#include "theme.h"
#include "wizardcommon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ZAV {

Flow2AuthWidget::Flow2AuthWidget(QWidget *parent)
    : QWidget(parent)
    , _progressIndicator(new QProgressIndicator(this))
{
    setupForm();

    WizardCommon::initErrorLabel(_errorLabel);
    _errorLabel->setTextFormat(Qt::RichText);

    connect(_openLinkLabel, &LinkLabel::clicked, this, &Flow2AuthWidget::slotOpenBrowser);
    connect(_copyLinkLabel, &LinkLabel::clicked, this, &Flow2AuthWidget::slotCopyLinkToClipboard);

    QSizePolicy sizePolicy = _progressIndicator->sizePolicy();
    sizePolicy.setRetainSizeWhenHidden(true);
    _progressIndicator->setSizePolicy(sizePolicy);
    _progressLayout->addWidget(_progressIndicator);
    stopSpinner(false);

    customizeStyle();
}

Flow2AuthWidget::~Flow2AuthWidget()
{
    // A flow that still runs goes with the widget.
    delete _asyncAuth.data();
}

void Flow2AuthWidget::setupForm()
{
    setObjectName(QStringLiteral("Flow2AuthWidget"));
    setWindowTitle(tr("Browser Authentication"));
    setMinimumSize(500, 280);

    auto *layout = new QVBoxLayout(this);
    _logoLabel = new QLabel(this);
    _logoLabel->setObjectName(QStringLiteral("logoLabel"));
    _logoLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(_logoLabel);

    _label = new QLabel(tr("Switch to your browser to connect your account"), this);
    _label->setObjectName(QStringLiteral("label"));
    QFont labelFont = _label->font();
    labelFont.setPointSize(12);
    labelFont.setWeight(QFont::Bold);
    _label->setFont(labelFont);
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(true);
    layout->addWidget(_label);

    _statusLabel = new QLabel(tr("Status"), this);
    _statusLabel->setObjectName(QStringLiteral("statusLabel"));
    _statusLabel->setAlignment(Qt::AlignCenter);
    _statusLabel->setMargin(0);
    layout->addWidget(_statusLabel);

    _copyLinkLabel = new LinkLabel(this);
    _copyLinkLabel->setObjectName(QStringLiteral("copyLinkLabel"));
    layout->addWidget(_copyLinkLabel);
    _openLinkLabel = new LinkLabel(this);
    _openLinkLabel->setObjectName(QStringLiteral("openLinkLabel"));
    layout->addWidget(_openLinkLabel);

    _errorLabel = new QLabel(tr("An error occurred while connecting. Please try again."), this);
    _errorLabel->setObjectName(QStringLiteral("errorLabel"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(_errorLabel);

    _progressLayout = new QHBoxLayout;
    _progressLayout->setObjectName(QStringLiteral("progressLayout"));
    layout->addLayout(_progressLayout);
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
        _errorLabel->setText(
            tr("Unable to open the Browser, please copy the link to your Browser."));
        _errorLabel->show();
        break;
    case Flow2Auth::Error:
        _errorLabel->setText(errorString);
        _errorLabel->show();
        break;
    case Flow2Auth::LoggedIn:
        _errorLabel->hide();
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
        _statusLabel->setText(tr("Waiting for authorization")
                              + QString::fromUtf8("\u2026 (%1)").arg(secondsLeft));
        stopSpinner(true);
        break;
    case Flow2Auth::PollNow:
        _statusLabel->setText(tr("Polling for authorization") + QString::fromUtf8("\u2026"));
        startSpinner();
        break;
    case Flow2Auth::FetchToken:
        _statusLabel->setText(tr("Starting authorization") + QString::fromUtf8("\u2026"));
        startSpinner();
        break;
    case Flow2Auth::LinkCopied:
        _statusLabel->setText(tr("Link copied to clipboard."));
        _statusUpdateSkipCount = 3;
        stopSpinner(true);
        break;
    }
}

void Flow2AuthWidget::startSpinner()
{
    _progressLayout->setEnabled(true);
    _statusLabel->setVisible(true);
    _progressIndicator->setVisible(true);
    _progressIndicator->startAnimation();
    _openLinkLabel->setEnabled(false);
    _copyLinkLabel->setEnabled(false);
}

void Flow2AuthWidget::stopSpinner(bool showStatusLabel)
{
    _progressLayout->setEnabled(false);
    _statusLabel->setVisible(showStatusLabel);
    _progressIndicator->setVisible(false);
    _progressIndicator->stopAnimation();
    _openLinkLabel->setEnabled(_statusUpdateSkipCount == 0);
    _copyLinkLabel->setEnabled(_statusUpdateSkipCount == 0);
}

void Flow2AuthWidget::slotOpenBrowser()
{
    _errorLabel->hide();
    if (_asyncAuth)
        _asyncAuth->openBrowser();
}

void Flow2AuthWidget::slotCopyLinkToClipboard()
{
    _errorLabel->hide();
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
    _logoLabel->setPixmap(QPixmap(logoIconFileName));
}

void Flow2AuthWidget::customizeStyle()
{
    setLogo();
    _progressIndicator->setColor(Theme::isDarkColor(palette().window().color()) ? Qt::white
                                                                                : Qt::black);
    _openLinkLabel->setText(tr("Reopen Browser"));
    _openLinkLabel->setAlignment(Qt::AlignCenter);
    _copyLinkLabel->setText(tr("Copy Link"));
    _copyLinkLabel->setAlignment(Qt::AlignCenter);
    WizardCommon::dimHintLabel(_statusLabel);
}

} // namespace ZAV
