#include "wizard/tesselwizard.h"

#include "base/guiutility.h"
#include "config/theme.h"
#include "desktop/tesselgui.h"
#include "vfs.h"
#include "wizard/abstractcredentialswizardpage.h"
#include "wizard/flow2authcredspage.h"
#include "wizard/tesseladvancedsetuppage.h"
#include "wizard/tesselhttpcredspage.h"
#include "wizard/tesselsetuppage.h"
#include "wizard/welcomepage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace ZAV {

Q_LOGGING_CATEGORY(lcWizard, "brennicdrive.gui.wizard", QtInfoMsg)

namespace {
// The file name suffix of the placeholders of the suffix mode, as the question names it.
const char placeholderSuffixC[] = ".brennicdrive";
} // namespace

TesselWizard::TesselWizard(QWidget *parent)
    : QWizard(parent)
    , _welcomePage(new WelcomePage(this))
    , _setupPage(new TesselSetupPage(this))
    , _httpCredsPage(new TesselHttpCredsPage(this))
    , _flow2CredsPage(new Flow2AuthCredsPage)
    , _advancedSetupPage(new TesselAdvancedSetupPage(this))
{
    setObjectName(QStringLiteral("tesselWizard"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    setPage(Page_Welcome, _welcomePage);
    setPage(Page_ServerSetup, _setupPage);
    setPage(Page_HttpCreds, _httpCredsPage);
    setPage(Page_Flow2AuthCreds, _flow2CredsPage);
    setPage(Page_AdvancedSetup, _advancedSetupPage);
    // A page whose contents grow (a longer path, a size that came) makes the window grow.
    for (const int id : pageIds())
        page(id)->installEventFilter(this);

    connect(this, &QDialog::finished, this, &TesselWizard::basicSetupFinished);
    connect(this, &QWizard::currentIdChanged, this, &TesselWizard::slotCurrentPageChanged);
    connect(_setupPage, &TesselSetupPage::determineAuthType, this,
            &TesselWizard::determineAuthType);
    connect(_httpCredsPage, &TesselHttpCredsPage::connectToTLUrl, this,
            &TesselWizard::connectToTLUrl);
    connect(_flow2CredsPage, &Flow2AuthCredsPage::connectToTLUrl, this,
            &TesselWizard::connectToTLUrl);
    connect(_advancedSetupPage, &TesselAdvancedSetupPage::createLocalAndRemoteFolders, this,
            &TesselWizard::createLocalAndRemoteFolders);
    connect(this, &QWizard::customButtonClicked, this, &TesselWizard::slotCustomButtonClicked);

    setWindowTitle(tr("Add %1 account").arg(Theme::instance()->appNameGUI()));
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::NoBackButtonOnStartPage);
    setOption(QWizard::NoCancelButton);
    setButtonText(QWizard::CustomButton1, tr("Skip folders configuration"));
    setButtonText(QWizard::CustomButton2, tr("Cancel"));

    QSizePolicy nextButtonPolicy = button(QWizard::NextButton)->sizePolicy();
    nextButtonPolicy.setRetainSizeWhenHidden(true);
    button(QWizard::NextButton)->setSizePolicy(nextButtonPolicy);

    connect(this, &TesselWizard::styleChanged, _setupPage, &TesselSetupPage::slotStyleChanged);
    connect(this, &TesselWizard::styleChanged, _advancedSetupPage,
            &TesselAdvancedSetupPage::slotStyleChanged);
    connect(this, &TesselWizard::styleChanged, _flow2CredsPage,
            &Flow2AuthCredsPage::slotStyleChanged);
    connect(this, &TesselWizard::styleChanged, _httpCredsPage,
            &TesselHttpCredsPage::slotStyleChanged);

    applyWizardPalette();

    // A user who comes back from the browser finds the login checked at once.
    connect(this, &TesselWizard::onActivate, _flow2CredsPage, &Flow2AuthCredsPage::slotPollNow);

    adjustWizardSize();
    centerOnScreen();
}

TesselWizard::~TesselWizard() = default;

void TesselWizard::centerOnScreen()
{
    QScreen *screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint center = screen->geometry().center();
    move(center.x() - width() / 2, center.y() - height() / 2);
}

void TesselWizard::setAccount(AccountPtr account)
{
    _account = std::move(account);
}

AccountPtr TesselWizard::account() const
{
    return _account;
}

void TesselWizard::presetServerUrl(const QString &url)
{
    _setupPage->setServerUrl(url);
}

void TesselWizard::setRemoteFolder(const QString &remoteFolder)
{
    _advancedSetupPage->setRemoteFolder(remoteFolder);
}

QString TesselWizard::localFolder() const
{
    return _advancedSetupPage->localFolder();
}

QStringList TesselWizard::selectiveSyncBlockList() const
{
    return _advancedSetupPage->blacklist();
}

bool TesselWizard::virtualFilesChosen() const
{
    return _advancedSetupPage->virtualFilesChosen();
}

bool TesselWizard::confirmLargeFolders() const
{
    return _advancedSetupPage->confirmLargeFolders();
}

QString TesselWizard::serverUrl() const
{
    return field(QStringLiteral("TLUrl")).toString().simplified();
}

AbstractCredentials *TesselWizard::credentials() const
{
    return _credentialsPage ? _credentialsPage->createCredentials() : nullptr;
}

void TesselWizard::raiseToFront()
{
    tesselGui::bringToFront(this);
}

void TesselWizard::showError(const QString &message, bool retryHTTPonly)
{
    switch (currentId()) {
    case Page_ServerSetup:
        _setupPage->setErrorString(message, retryHTTPonly);
        break;
    case Page_HttpCreds:
        _httpCredsPage->setErrorString(message);
        break;
    case Page_AdvancedSetup:
        _advancedSetupPage->setErrorString(message);
        break;
    default:
        // The welcome page and the browser login have no place for errors.
        break;
    }
}

void TesselWizard::takeUrlUserInfo(QUrl *url)
{
    if (!url || url->userInfo().isEmpty())
        return;
    _urlUser = url->userName(QUrl::FullyDecoded);
    _urlPassword = url->password(QUrl::FullyDecoded);
    url->setUserInfo(QString());
}

void TesselWizard::setClientCertificate(const QByteArray &bundle, const QByteArray &password,
                                        const QSslKey &key, const QSslCertificate &certificate,
                                        const QList<QSslCertificate> &caCertificates)
{
    _clientCertBundle = bundle;
    _clientCertPassword = password;
    _clientSslKey = key;
    _clientSslCertificate = certificate;
    _clientSslCaCertificates = caCertificates;
}

void TesselWizard::setAuthType(DetermineAuthTypeJob::AuthType type)
{
    _setupPage->setAuthType(type);
    if (type == DetermineAuthTypeJob::LoginFlowV2)
        _credentialsPage = _flow2CredsPage;
    else
        _credentialsPage = _httpCredsPage;
    next();
}

void TesselWizard::successfulStep()
{
    const int id = currentId();
    switch (id) {
    case Page_ServerSetup:
        qCWarning(lcWizard) << "Should not happen at this stage.";
        break;
    case Page_HttpCreds:
        _httpCredsPage->setConnected();
        break;
    case Page_Flow2AuthCreds:
        _flow2CredsPage->setConnected();
        break;
    case Page_AdvancedSetup:
        _advancedSetupPage->setFoldersCreated();
        break;
    default:
        break;
    }

    raiseToFront();
    if (nextId() == -1) {
        // From here only this report ends the set-up: the controller's own done() must not
        // come back as a second one.
        disconnect(this, &QDialog::finished, this, &TesselWizard::basicSetupFinished);
        emit basicSetupFinished(QDialog::Accepted);
    } else {
        next();
    }
}

void TesselWizard::slotCurrentPageChanged(int id)
{
    qCDebug(lcWizard) << "Current Wizard page changed to " << id;
    growToFitPage();
    fitHeaderBanner();

    const auto setNextButtonAsDefault = [this] {
        if (auto *nextButton = qobject_cast<QPushButton *>(button(QWizard::NextButton)))
            nextButton->setDefault(true);
    };

    if (id == Page_Welcome) {
        // The plain layout: after a restart from the last page its custom buttons must not
        // stay, "Skip folders configuration" would register the half-made account.
        setButtonLayout({QWizard::BackButton, QWizard::Stretch, QWizard::NextButton});
        button(QWizard::NextButton)->setVisible(false);
        _welcomePage->setLoginButtonDefault();
    } else if (id == Page_Flow2AuthCreds) {
        // The page moves on by itself once the browser login is done.
        setButtonLayout({QWizard::BackButton, QWizard::Stretch});
    } else if (id == Page_AdvancedSetup) {
        setButtonLayout({QWizard::CustomButton2, QWizard::Stretch, QWizard::CustomButton1,
                         QWizard::FinishButton});
        setNextButtonAsDefault();
    } else {
        setButtonLayout({QWizard::BackButton, QWizard::Stretch, QWizard::NextButton});
        setNextButtonAsDefault();
    }
}

void TesselWizard::slotCustomButtonClicked(int which)
{
    if (which == QWizard::CustomButton1)
        emit skipFolderConfiguration();
    else if (which == QWizard::CustomButton2)
        restart();
}

void TesselWizard::adjustWizardSize()
{
    const QList<int> ids = pageIds();
    QList<QSize> hints;
    for (const int id : ids) {
        QWizardPage *p = page(id);
        p->adjustSize();
        hints.append(p->sizeHint());
    }

    const int current = currentId();
    if (current >= 0 && current < hints.size()) {
        // The page's hint is the page alone: the window also holds the buttons and the
        // header, and never gets less than its layout needs (the page's widgets would lie
        // over each other).
        resize(hints.at(current).expandedTo(contentMinimumSize()));
        return;
    }
    QSize largest(-1, -1);
    for (const QSize &hint : std::as_const(hints)) {
        largest.setWidth(qMax(largest.width(), hint.width()));
        largest.setHeight(qMax(largest.height(), hint.height()));
    }
    resize(largest);
}

void TesselWizard::fitHeaderBanner()
{
    // A page's heading is written in the brand's header text colour (white): it stands on the
    // brand's header colour, in a light palette as in a dark one. The wizard keeps its width
    // to the banner's while it shows a heading, so the banner takes the window's width.
    const QPixmap banner = Theme::instance()->wizardHeaderBanner();
    if (banner.isNull() || width() <= 0)
        return;
    setPixmap(QWizard::BannerPixmap,
              banner.scaled(width(), banner.height(), Qt::IgnoreAspectRatio));
}

void TesselWizard::growToFitPage()
{
    const QSize needed = contentMinimumSize();
    if (needed.width() > width() || needed.height() > height())
        resize(size().expandedTo(needed));
}

bool TesselWizard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && watched == currentPage())
        QMetaObject::invokeMethod(this, &TesselWizard::growToFitPage, Qt::QueuedConnection);
    return QWizard::eventFilter(watched, event);
}

QSize TesselWizard::contentMinimumSize() const
{
    // The wizard lays its page, header and buttons out in a widget of its own and takes no
    // minimum size from that layout. That layout still holds the sizes from before a page was
    // shown in the hidden window: they are asked again.
    for (QWidget *widget = currentPage(); widget && widget != this; widget = widget->parentWidget())
        widget->updateGeometry();
    QSize needed(0, 0);
    const QList<QWidget *> children = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (const QWidget *child : children) {
        if (child->layout())
            needed = needed.expandedTo(child->layout()->totalMinimumSize());
    }
    return needed;
}

void TesselWizard::appendToConfigurationLog(const QString &message, LogType type)
{
    Q_UNUSED(type)
    _setupLog.append(message);
    qCDebug(lcWizard).noquote() << QStringLiteral("Setup-Log: ") + message;
}

void TesselWizard::appendToConfigurationLog(const QString &message)
{
    appendToConfigurationLog(message, LogParagraph);
}

void TesselWizard::applyWizardPalette()
{
    QPalette pal = palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor window = pal.color(group, QPalette::Window);
        pal.setColor(group, QPalette::Base, window);
        pal.setColor(group, QPalette::Mid, window);
    }
    setPalette(pal);
}

void TesselWizard::changeEvent(QEvent *event)
{
    Utility::onWindowChange(
        event, this,
        [this] {
            applyWizardPalette();
            emit styleChanged();
        },
        [this] { emit onActivate(); });
    QWizard::changeEvent(event);
}

void TesselWizard::closeEvent(QCloseEvent *event)
{
    emit wizardClosed();
    QWizard::closeEvent(event);
}

void TesselWizard::askExperimentalVirtualFilesFeature(
    QWidget *receiver, const std::function<void(bool enable)> &callback)
{
    const Vfs::Mode bestVfsMode = bestAvailableVfsMode();
    if (bestVfsMode == Vfs::WindowsCfApi) {
        callback(true);
        return;
    }
    if (bestVfsMode != Vfs::WithSuffix) {
        // Nothing to switch to; the callers ask only when a mode is there.
        qCWarning(lcWizard) << "No virtual files mode is available to ask about";
        callback(false);
        return;
    }

    QString text
        = tr("When the \"virtual files\" mode is enabled no files will be downloaded initially. "
             "Instead, a tiny \"%1\" file will be created for each file that exists on the "
             "server. The contents can be downloaded by running these files or by using their "
             "context menu.\n\n"
             "The virtual files mode is mutually exclusive with selective sync. Currently "
             "unselected folders will be translated to online-only folders and your selective "
             "sync settings will be reset.\n\n"
             "Switching to this mode will abort any currently running synchronization.\n\n"
             "This is a new, experimental mode. If you decide to use it, please report any "
             "issues that come up.")
              .arg(QLatin1String(placeholderSuffixC));
    // The user learns why this mode, and not the Cloud Files one, is offered.
    if (const QString withheld = vfsModeWithheldReason(Vfs::WindowsCfApi); !withheld.isEmpty())
        text = tr("%1 The suffix mode is offered instead.").arg(withheld) + QStringLiteral("\n\n")
            + text;
    auto *msgBox = new QMessageBox(QMessageBox::Warning, tr("Enable experimental feature?"), text,
                                   QMessageBox::NoButton, receiver);
    auto *acceptButton
        = msgBox->addButton(tr("Enable experimental placeholder mode"), QMessageBox::AcceptRole);
    msgBox->addButton(tr("Stay safe"), QMessageBox::RejectRole);
    connect(msgBox, &QMessageBox::finished, msgBox, [callback, msgBox, acceptButton] {
        callback(msgBox->clickedButton() == acceptButton);
        msgBox->deleteLater();
    });
    msgBox->open();
}

} // namespace ZAV
