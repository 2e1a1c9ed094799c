/*
 * Loads proxy and bandwidth settings into the form and writes them back as the user changes them.
 * A null _account selects the configuration file as source and target; otherwise the account is
 * used, falling back to the configuration's values for whatever it takes from the global settings.
 * Each half is filled first and connected to its save slot afterwards, an order that keeps loading
 * from triggering a save. The save slots read the whole form again each time, so no copy of the
 * settings is held here. After storing, they pass the result on to the accounts and folders
 * concerned.
 */
#include "settings/networksettings.h"
#include "ui_networksettings.h"

#include "account/clientproxy.h"
#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "folders/folderman.h"

#include <QNetworkProxy>
#include <QShowEvent>

namespace ZAV {

namespace {
using ProxySetting = Account::AccountNetworkProxySetting;
using LimitSetting = Account::AccountNetworkTransferLimitSetting;

bool isLocalhost(const QString &host)
{
    return host == QLatin1String("localhost") || host.startsWith(QLatin1String("127."))
        || host == QLatin1String("::1");
}
} // namespace

NetworkSettings::NetworkSettings(const AccountPtr &account, QWidget *parent)
    : QWidget(parent)
    , _ui(std::make_unique<Ui::NetworkSettings>())
    , _account(account)
{
    _ui->setupUi(this);
    setAutoFillBackground(true);

    // toggled is emitted only on a change, so the starting visibility has to be set by hand.
    _ui->manualSettings->setVisible(_ui->manualProxyRadioButton->isChecked());
    const Theme *theme = Theme::instance();
    _ui->proxyGroupBox->setVisible(!theme->doNotUseProxy());

    // The global page is itself the source of the global settings, so the choice to follow them is
    // taken away there.
    if (!_account) {
        _ui->globalProxySettingsRadioButton->setVisible(false);
        _ui->globalUploadSettingsRadioButton->setVisible(false);
        _ui->globalDownloadSettingsRadioButton->setVisible(false);
    }

    // When the theme rules out a proxy, the hidden group is neither filled nor connected.
    if (!theme->doNotUseProxy())
        setUpProxyControls();
    setUpBandwidthControls();
}

NetworkSettings::~NetworkSettings() = default;

// The proxy fields, filled from the configuration before they are tied to saving it.
void NetworkSettings::setUpProxyControls()
{
    _ui->hostLineEdit->setPlaceholderText(tr("Hostname of proxy server"));
    _ui->userLineEdit->setPlaceholderText(tr("Username for proxy server"));
    _ui->passwordLineEdit->setPlaceholderText(tr("Password for proxy server"));

    // Each item carries its QNetworkProxy type as data. fillProxyControls finds the item by that
    // number and saveProxySettings reads it back, so the items must exist before filling and their
    // order does not matter.
    _ui->typeComboBox->addItem(tr("HTTP(S) proxy"), QNetworkProxy::HttpProxy);
    _ui->typeComboBox->addItem(tr("SOCKS5 proxy"), QNetworkProxy::Socks5Proxy);

    _ui->authRequiredcheckBox->setEnabled(true);
    _ui->userLineEdit->setEnabled(true);
    _ui->passwordLineEdit->setEnabled(true);
    _ui->authWidgets->setEnabled(_ui->authRequiredcheckBox->isChecked());

    // These three connections come before filling on purpose: they only adjust the display, and so
    // follow the values as they are loaded.
    connect(_ui->authRequiredcheckBox, &QAbstractButton::toggled, _ui->authWidgets,
            &QWidget::setEnabled);
    connect(_ui->manualProxyRadioButton, &QAbstractButton::toggled, _ui->manualSettings,
            &QWidget::setVisible);
    connect(_ui->manualProxyRadioButton, &QAbstractButton::toggled, this,
            &NetworkSettings::checkAccountLocalhost);

    fillProxyControls();

    // Connected after loading, so that loading never saves.
    connect(_ui->typeComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &NetworkSettings::saveProxySettings);
    // buttonClicked comes from clicks and not from setChecked, so code that switches a proxy
    // button has to save by itself, as showEvent does.
    connect(_ui->proxyButtonGroup, &QButtonGroup::buttonClicked, this,
            &NetworkSettings::saveProxySettings);
    // editingFinished comes on Return or when the field loses focus, so a half typed host is not
    // saved at each key.
    connect(_ui->hostLineEdit, &QLineEdit::editingFinished, this,
            &NetworkSettings::saveProxySettings);
    connect(_ui->userLineEdit, &QLineEdit::editingFinished, this,
            &NetworkSettings::saveProxySettings);
    connect(_ui->passwordLineEdit, &QLineEdit::editingFinished, this,
            &NetworkSettings::saveProxySettings);
    connect(_ui->portSpinBox, &QAbstractSpinBox::editingFinished, this,
            &NetworkSettings::saveProxySettings);
    connect(_ui->authRequiredcheckBox, &QAbstractButton::toggled, this,
            &NetworkSettings::saveProxySettings);

    // The red frame, unlike saving, follows each keystroke.
    connect(_ui->hostLineEdit, &QLineEdit::textChanged, this,
            &NetworkSettings::checkEmptyProxyHost);
    // Filling happened before the host field was connected, so its check is run once here; the
    // localhost notice is brought up to date as well.
    checkEmptyProxyHost();
    checkAccountLocalhost();
}

// The bandwidth buttons and limits, filled from the configuration; each click saves them.
void NetworkSettings::setUpBandwidthControls()
{
    // Must stay ahead of the connections below: setValue emits valueChanged, and a save in the
    // middle of loading would write a half filled form back.
    fillBandwidthControls();
    _ui->downloadSpinBox->setVisible(_ui->downloadLimitRadioButton->isChecked());
    _ui->downloadSpinBoxLabel->setVisible(_ui->downloadLimitRadioButton->isChecked());
    _ui->uploadSpinBox->setVisible(_ui->uploadLimitRadioButton->isChecked());
    _ui->uploadSpinBoxLabel->setVisible(_ui->uploadLimitRadioButton->isChecked());

    // The casts give the list one element type. clicked is not emitted by setChecked, so only real
    // clicks save.
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(_ui->globalDownloadSettingsRadioButton),
          static_cast<QAbstractButton *>(_ui->noDownloadLimitRadioButton),
          static_cast<QAbstractButton *>(_ui->autoDownloadLimitRadioButton),
          static_cast<QAbstractButton *>(_ui->downloadLimitRadioButton),
          static_cast<QAbstractButton *>(_ui->globalUploadSettingsRadioButton),
          static_cast<QAbstractButton *>(_ui->noUploadLimitRadioButton),
          static_cast<QAbstractButton *>(_ui->autoUploadLimitRadioButton),
          static_cast<QAbstractButton *>(_ui->uploadLimitRadioButton)})
        connect(button, &QAbstractButton::clicked, this, &NetworkSettings::saveBWLimitSettings);
    // valueChanged comes with each new value, so every step of the arrows stores and applies the
    // limit.
    connect(_ui->downloadSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
            &NetworkSettings::saveBWLimitSettings);
    connect(_ui->uploadSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
            &NetworkSettings::saveBWLimitSettings);

    // The spin boxes and their units follow their "Limit to" buttons.
    connect(_ui->downloadLimitRadioButton, &QAbstractButton::toggled, _ui->downloadSpinBox,
            &QWidget::setVisible);
    connect(_ui->downloadLimitRadioButton, &QAbstractButton::toggled, _ui->downloadSpinBoxLabel,
            &QWidget::setVisible);
    connect(_ui->uploadLimitRadioButton, &QAbstractButton::toggled, _ui->uploadSpinBox,
            &QWidget::setVisible);
    connect(_ui->uploadLimitRadioButton, &QAbstractButton::toggled, _ui->uploadSpinBoxLabel,
            &QWidget::setVisible);
}

QSize NetworkSettings::sizeHint() const
{
    return {800, QWidget::sizeHint().height()};
}

void NetworkSettings::fillProxyControls()
{
    // With the system proxy forced, stored values are not read at all, and the disabled group
    // keeps the user from choosing anything else.
    if (Theme::instance()->forceSystemNetworkProxy()) {
        _ui->systemProxyRadioButton->setChecked(true);
        _ui->proxyGroupBox->setEnabled(false);
        return;
    }

    int type = 0;
    int port = 0;
    QString host;
    bool needsAuth = false;
    QString user;
    QString password;
    // Only an account with its own proxy supplies its own values. An account that follows the
    // global proxy gets the configuration's values in the fields, so switching it to manual starts
    // from those.
    if (_account && _account->networkProxySetting() == ProxySetting::AccountSpecificProxy) {
        type = _account->proxyType();
        port = _account->proxyPort();
        host = _account->proxyHostName();
        needsAuth = _account->proxyNeedsAuth();
        user = _account->proxyUser();
        password = _account->proxyPassword();
    } else {
        const ConfigFile cfg;
        type = cfg.proxyType();
        port = cfg.proxyPort();
        host = cfg.proxyHostName();
        needsAuth = cfg.proxyNeedsAuth();
        user = cfg.proxyUser();
        password = cfg.proxyPassword();
    }

    // Tested before the type, because the type then comes from the configuration and would select
    // one of the account's own choices instead.
    if (_account && _account->networkProxySetting() == ProxySetting::GlobalProxy) {
        _ui->globalProxySettingsRadioButton->setChecked(true);
    } else {
        switch (type) {
        case QNetworkProxy::DefaultProxy:
            _ui->systemProxyRadioButton->setChecked(true);
            break;
        case QNetworkProxy::Socks5Proxy:
        case QNetworkProxy::HttpProxy:
            _ui->typeComboBox->setCurrentIndex(_ui->typeComboBox->findData(type));
            _ui->manualProxyRadioButton->setChecked(true);
            break;
        case QNetworkProxy::NoProxy:
            _ui->noProxyRadioButton->setChecked(true);
            break;
        // Any other type leaves the selection as it was.
        default:
            break;
        }
    }

    _ui->hostLineEdit->setText(host);
    // A stored port of 0 counts as not set and shows as 8080; a port such as 3128 is shown
    // unchanged.
    _ui->portSpinBox->setValue(port == 0 ? 8080 : port);
    _ui->authRequiredcheckBox->setChecked(needsAuth);
    _ui->userLineEdit->setText(user);
    _ui->passwordLineEdit->setText(password);
}

void NetworkSettings::fillBandwidthControls()
{
    const ConfigFile cfg;
    // Download and upload are decided separately, so an account can follow the global limit in one
    // direction and have its own in the other.
    const bool accountDownload
        = _account && _account->downloadLimitSetting() != LimitSetting::GlobalLimit;
    const bool accountUpload
        = _account && _account->uploadLimitSetting() != LimitSetting::GlobalLimit;
    // The sign picks the button below: positive for a manual limit, negative for automatic, zero
    // for none. saveBWLimitSettings stores the numbers of LimitSetting in the configuration, so
    // the values of that enum have to keep these signs.
    const int useDownloadLimit
        = accountDownload ? int(_account->downloadLimitSetting()) : cfg.useDownloadLimit();
    const int downloadLimit
        = accountDownload ? int(_account->downloadLimit()) : cfg.downloadLimit();
    const int useUploadLimit
        = accountUpload ? int(_account->uploadLimitSetting()) : cfg.useUploadLimit();
    const int uploadLimit = accountUpload ? int(_account->uploadLimit()) : cfg.uploadLimit();

    // The global choice goes first, since useDownloadLimit then holds the configuration's mode and
    // would check a button of the account's own.
    if (_account && _account->downloadLimitSetting() == LimitSetting::GlobalLimit)
        _ui->globalDownloadSettingsRadioButton->setChecked(true);
    else if (useDownloadLimit > 0)
        _ui->downloadLimitRadioButton->setChecked(true);
    else if (useDownloadLimit < 0)
        _ui->autoDownloadLimitRadioButton->setChecked(true);
    else
        _ui->noDownloadLimitRadioButton->setChecked(true);
    // Filled in even when no manual limit is active, so the last number is there when the user
    // turns the limit on.
    _ui->downloadSpinBox->setValue(downloadLimit);

    if (_account && _account->uploadLimitSetting() == LimitSetting::GlobalLimit)
        _ui->globalUploadSettingsRadioButton->setChecked(true);
    else if (useUploadLimit > 0)
        _ui->uploadLimitRadioButton->setChecked(true);
    else if (useUploadLimit < 0)
        _ui->autoUploadLimitRadioButton->setChecked(true);
    else
        _ui->noUploadLimitRadioButton->setChecked(true);
    _ui->uploadSpinBox->setValue(uploadLimit);
}

void NetworkSettings::checkEmptyProxyHost()
{
    // isEnabled() is also false when a parent is disabled, so the field is not marked while the
    // whole group is switched off.
    if (_ui->hostLineEdit->isEnabled() && _ui->hostLineEdit->text().isEmpty())
        _ui->hostLineEdit->setStyleSheet(QStringLiteral("border: 1px solid red"));
    else
        _ui->hostLineEdit->setStyleSheet(QString());
}

// Shows the notice only with a manual proxy chosen and at least one account whose server is on
// this machine. All accounts are looked at, on an account's page too.
void NetworkSettings::checkAccountLocalhost()
{
    bool visible = false;
    if (_ui->manualProxyRadioButton->isChecked()) {
        const auto accounts = AccountManager::instance()->accounts();
        for (const AccountStatePtr &accountState : accounts) {
            if (isLocalhost(accountState->account()->url().host())) {
                visible = true;
                break;
            }
        }
    }
    _ui->labelLocalhost->setVisible(visible);
}

void NetworkSettings::saveProxySettings()
{
    checkEmptyProxyHost();

    const QString user = _ui->userLineEdit->text();
    const QString password = _ui->passwordLineEdit->text();
    const QString host = _ui->hostLineEdit->text();
    const int port = _ui->portSpinBox->value();
    const bool needsAuth = _ui->authRequiredcheckBox->isChecked();

    // Stays NoProxy if none of the three buttons is checked, as when an account uses the global
    // settings. Manual without a host also becomes NoProxy: SOCKS5 with an empty host field is
    // stored as no proxy, while the manual button stays checked until the page is next shown.
    QNetworkProxy::ProxyType type = QNetworkProxy::NoProxy;
    if (_ui->noProxyRadioButton->isChecked())
        type = QNetworkProxy::NoProxy;
    else if (_ui->systemProxyRadioButton->isChecked())
        type = QNetworkProxy::DefaultProxy;
    else if (_ui->manualProxyRadioButton->isChecked())
        type = host.isEmpty()
            ? QNetworkProxy::NoProxy
            : static_cast<QNetworkProxy::ProxyType>(_ui->typeComboBox->currentData().toInt());

    if (_account) {
        const ProxySetting setting = _ui->globalProxySettingsRadioButton->isChecked()
            ? ProxySetting::GlobalProxy
            : ProxySetting::AccountSpecificProxy;
        // The new values are set before the connectivity check restarts, so that the check can use
        // them.
        _account->setProxySettings(setting, type, host, port, needsAuth, user, password);
        AccountManager *accountManager = AccountManager::instance();
        // The lookup may find no state for the account; the settings are saved all the same.
        if (const AccountStatePtr accountState
            = accountManager->accountFromUserId(_account->userIdAtHostWithPort()))
            accountState->restartConnectivityCheck();
        accountManager->saveAccount(_account.data());
        return;
    }

    // Written first, because the next step sets up the application's proxy from the configuration.
    // Only then are the accounts told.
    ConfigFile().setProxyType(type, host, port, needsAuth, user, password);
    ClientProxy proxy;
    proxy.setupQtProxyFromConfig();
    if (FolderMan *folderMan = FolderMan::instance())
        folderMan->applyGlobalProxyToAccounts();
    const auto accounts = AccountManager::instance()->accounts();
    for (const AccountStatePtr &accountState : accounts) {
        // Accounts with a proxy of their own are not touched by this change, so their checks are
        // left alone.
        if (accountState->account()->networkProxySetting() == ProxySetting::GlobalProxy)
            accountState->restartConnectivityCheck();
    }
}

void NetworkSettings::saveBWLimitSettings()
{
    // The buttons are turned into one setting per direction. The global choice is accepted only
    // with an account, since the configuration has nothing above it to follow.
    LimitSetting downloadSetting = LimitSetting::NoLimit;
    if (_ui->downloadLimitRadioButton->isChecked())
        downloadSetting = LimitSetting::ManualLimit;
    else if (_ui->noDownloadLimitRadioButton->isChecked())
        downloadSetting = LimitSetting::NoLimit;
    else if (_ui->autoDownloadLimitRadioButton->isChecked())
        downloadSetting = LimitSetting::AutoLimit;
    else if (_account && _ui->globalDownloadSettingsRadioButton->isChecked())
        downloadSetting = LimitSetting::GlobalLimit;

    LimitSetting uploadSetting = LimitSetting::NoLimit;
    if (_ui->uploadLimitRadioButton->isChecked())
        uploadSetting = LimitSetting::ManualLimit;
    else if (_ui->noUploadLimitRadioButton->isChecked())
        uploadSetting = LimitSetting::NoLimit;
    else if (_ui->autoUploadLimitRadioButton->isChecked())
        uploadSetting = LimitSetting::AutoLimit;
    else if (_account && _ui->globalUploadSettingsRadioButton->isChecked())
        uploadSetting = LimitSetting::GlobalLimit;

    // The numbers are stored whatever mode is chosen. Switching from a limit of 500 to no limit
    // keeps 500 for the next time.
    const int downloadLimit = _ui->downloadSpinBox->value();
    const int uploadLimit = _ui->uploadSpinBox->value();

    if (_account) {
        _account->setDownloadLimitSetting(downloadSetting);
        _account->setDownloadLimit(static_cast<unsigned int>(downloadLimit));
        _account->setUploadLimitSetting(uploadSetting);
        _account->setUploadLimit(static_cast<unsigned int>(uploadLimit));
        AccountManager::instance()->saveAccount(_account.data());
    } else {
        ConfigFile cfg;
        cfg.setUseDownloadLimit(int(downloadSetting));
        cfg.setUseUploadLimit(int(uploadSetting));
        cfg.setDownloadLimit(downloadLimit);
        cfg.setUploadLimit(uploadLimit);
    }

    // Runs after storing. On the global page the pointer passed is null, which is how that call
    // differs from one for a single account.
    if (FolderMan *folderMan = FolderMan::instance())
        folderMan->applyNetworkLimits(_account.data());
}

void NetworkSettings::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for example on restoring a minimised
    // window, and must not alter the form. When the application shows the page, manual without a
    // host goes back to no proxy, which is what saveProxySettings stores for it. setChecked
    // triggers no save, hence the direct call.
    if (!event->spontaneous() && _ui->manualProxyRadioButton->isChecked()
        && _ui->hostLineEdit->text().isEmpty()) {
        _ui->noProxyRadioButton->setChecked(true);
        checkEmptyProxyHost();
        saveProxySettings();
    }
    // Accounts may have come or gone since the page was last shown.
    checkAccountLocalhost();
    QWidget::showEvent(event);
}

} // namespace ZAV
