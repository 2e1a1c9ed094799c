#include "accounts/accountmanager.h"

#include "accounts/proxyauthhandler.h"
#include "accounts/ssldialogerrorhandler.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "creds/abstractcredentials.h"
#include "creds/credentialsfactory.h"
#include "creds/keychainchunk.h"
#include "desktop/systray.h"
#include "network/cookiejar.h"
#include "services/accountservices.h"
#include "utility.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include <qt6keychain/keychain.h>

namespace ZAV {

Q_LOGGING_CATEGORY(lcAccountManager, "brennicdrive.gui.account.manager", QtInfoMsg)

namespace {

const char accountsC[] = "Accounts";
const char versionC[] = "version";
const char urlC[] = "url";
const char authTypeC[] = "authType";
const char userC[] = "user";
const char httpUserC[] = "http_user";
const char davUserC[] = "dav_user";
const char displayNameC[] = "displayName";
const char serverVersionC[] = "serverVersion";
const char serverColorC[] = "serverColor";
const char serverTextColorC[] = "serverTextColor";
const char serverHasValidSubscriptionC[] = "serverHasValidSubscription";
const char skipE2eeMetadataChecksumValidationC[] = "skipE2eeMetadataChecksumValidation";
const char generalC[] = "General";
const char caCertsKeyC[] = "CaCertificates";
const char networkProxySettingC[] = "networkProxySetting";
const char networkProxyTypeC[] = "networkProxyType";
const char networkProxyHostNameC[] = "networkProxyHostName";
const char networkProxyPortC[] = "networkProxyPort";
const char networkProxyNeedsAuthC[] = "networkProxyNeedsAuth";
const char networkProxyUserC[] = "networkProxyUser";
const char networkUploadLimitSettingC[] = "networkUploadLimitSetting";
const char networkDownloadLimitSettingC[] = "networkDownloadLimitSetting";
const char networkUploadLimitC[] = "networkUploadLimit";
const char networkDownloadLimitC[] = "networkDownloadLimit";
const char proxyPasswordSuffixC[] = "_proxy_password";

// The accounts group's layout version written here, and the account group's.
constexpr int maxAccountsVersion = 2;
constexpr int maxAccountVersion = 1;

// The configuration file of an older client, looked for in these places.
const char legacyCfgFileNameC[] = "tessel.cfg";
const char legacyRelativeConfigLocationC[] = "/tessel/tessel.cfg";

// Certificate material that the credentials keep under the user's name: both kinds the
// certificate and its key, password logins the bundle's password, browser logins CA slots.
const char clientCertificatePEMC[] = "_clientCertificatePEM";
const char clientKeyPEMC[] = "_clientKeyPEM";
const char clientCertPasswordC[] = "_clientCertPassword";
const char caCertificateEntrySuffixC[] = "_clientCaCertificatePEM";
constexpr int maxCaCertificateEntries = 10;
constexpr int revocationTimeoutMs = 30000;

QString proxyPasswordKey(const Account *account)
{
    return account->userIdAtHostWithPort() + QLatin1String(proxyPasswordSuffixC);
}

QString withoutTrailingSlash(QString text)
{
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString parentPath(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

AccountManager *theInstance = nullptr;

} // namespace

AccountManager *AccountManager::instance()
{
    // The first call comes from the main thread at start-up; the manager goes with the
    // application object, when its post routines run.
    static AccountManager *const manager = [] {
        theInstance = new AccountManager;
        qAddPostRoutine([] {
            delete theInstance;
            theInstance = nullptr;
        });
        return theInstance;
    }();
    return manager;
}

AccountManager::~AccountManager() = default;

AccountManager::AccountsRestoreResult AccountManager::restore(bool alsoRestoreLegacySettings)
{
    QStringList skipSettingsKeys;
    backwardMigrationSettingsKeys(&skipSettingsKeys, &skipSettingsKeys);

    auto settings = ConfigFile::settingsWithGroup(QLatin1String(accountsC));
    if (settings->status() != QSettings::NoError || !settings->isWritable()) {
        qCWarning(lcAccountManager)
            << "Could not read settings from" << settings->fileName() << settings->status();
        return AccountsRestoreFailure;
    }

    if (skipSettingsKeys.contains(settings->group())) {
        // The newer data stays untouched.
        qCWarning(lcAccountManager) << "Accounts structure is too new, ignoring";
        return AccountsRestoreSuccessWithSkipped;
    }

    // An empty accounts group that was never written may have an older client beside it.
    if (settings->childGroups().isEmpty() && !settings->contains(QLatin1String(versionC))
        && alsoRestoreLegacySettings) {
        restoreFromLegacySettings();
        return AccountsRestoreSuccessFromLegacyVersion;
    }

    auto result = AccountsRestoreSuccess;
    const QStringList accountIds = settings->childGroups();
    for (const QString &accountId : accountIds) {
        settings->beginGroup(accountId);
        if (skipSettingsKeys.contains(settings->group())) {
            qCInfo(lcAccountManager) << "Account" << accountId << "is too new, ignoring";
            _additionalBlockedAccountIds.insert(accountId);
            result = AccountsRestoreSuccessWithSkipped;
        } else if (const AccountPtr acc = loadAccountHelper(*settings)) {
            acc->setId(accountId);
            const AccountStatePtr accountState(new AccountState(acc));
            if (auto *jar = qobject_cast<CookieJar *>(acc->networkAccessManager()->cookieJar()))
                jar->restore(acc->cookieJarPath());
            addAccountState(accountState);
        }
        settings->endGroup();
    }
    return result;
}

void AccountManager::backwardMigrationSettingsKeys(QStringList *deleteKeys, QStringList *ignoreKeys)
{
    auto settings = ConfigFile::settingsWithGroup(QLatin1String(accountsC));
    const int accountsVersion = settings->value(QLatin1String(versionC), 0).toInt();
    if (accountsVersion > maxAccountsVersion) {
        deleteKeys->append(settings->group());
        return;
    }
    const QStringList accountIds = settings->childGroups();
    for (const QString &accountId : accountIds) {
        settings->beginGroup(accountId);
        const int accountVersion = settings->value(QLatin1String(versionC), 1).toInt();
        if (accountVersion > maxAccountVersion)
            ignoreKeys->append(settings->group());
        settings->endGroup();
    }
}

bool AccountManager::restoreFromLegacySettings()
{
    const QString appName = Theme::instance()->appName();
    qCInfo(lcAccountManager) << "Migrate: restoreFromLegacySettings, checking settings group"
                             << appName;

    std::unique_ptr<QSettings> settings = ConfigFile::settingsWithGroup(appName);
    bool dialogShown = false;

    // Records of an older client inside the current file need no search.
    if (settings->allKeys().isEmpty() && !takeLegacyConfigFile(&settings, &dialogShown))
        return false;

    if (!settings->allKeys().isEmpty()) {
        loadAccountsOfLegacySettings(*settings);
        return true;
    }

    if (dialogShown) {
        QMessageBox info(QMessageBox::Information, tr("Legacy import"),
                         tr("Could not import accounts from legacy client configuration."));
        info.addButton(QMessageBox::Ok)->setObjectName(QStringLiteral("okButton"));
        info.exec();
    }
    return false;
}

// The first legacy configuration file found replaces the settings, if the user agrees to the
// import and it holds the branded server's accounts; false when the user declined.
bool AccountManager::takeLegacyConfigFile(std::unique_ptr<QSettings> *settings, bool *dialogShown)
{
    const bool displayLegacyImportDialog = Theme::instance()->displayLegacyImportDialog();
    for (const QString &configFileName : legacyConfigFileCandidates()) {
        auto oCfg = std::make_unique<QSettings>(configFileName, QSettings::IniFormat);
        if (oCfg->status() != QSettings::NoError) {
            qCInfo(lcAccountManager) << "Error reading legacy configuration file" << oCfg->status();
            break;
        }

        oCfg->beginGroup(QLatin1String(accountsC));
        const QStringList legacyAccountIds = oCfg->childGroups();
        oCfg->endGroup();
        const auto accountsListSize = legacyAccountIds.size();

        const QFileInfo configFileInfo(configFileName);
        if (!configFileInfo.exists() || !configFileInfo.isReadable()) {
            qCInfo(lcAccountManager) << "Migrate: could not read old config " << configFileName;
            continue;
        }
        qCInfo(lcAccountManager) << "Migrate: checking old config " << configFileName;

        if (!_forceLegacyImport && accountsListSize > 0 && displayLegacyImportDialog) {
            *dialogShown = true;
            if (!userAcceptsLegacyImport(accountsListSize)) {
                qCInfo(lcAccountManager) << "User chose not to import the legacy accounts";
                return false;
            }
        }

        const QString overrideUrl = withoutTrailingSlash(Theme::instance()->overrideServerUrl());
        qCInfo(lcAccountManager) << "Migrate: overrideUrl" << overrideUrl;
        if (overrideUrl.isEmpty() || hasAccountOfUrl(*oCfg, legacyAccountIds, overrideUrl)) {
            qCInfo(lcAccountManager)
                << "Copy settings" << oCfg->allKeys().join(QStringLiteral(", "));
            *settings = std::move(oCfg);
        }

        ConfigFile::setDiscoveredLegacyConfigPath(configFileInfo.canonicalPath());
        break;
    }
    return true;
}

QStringList AccountManager::legacyConfigFileCandidates()
{
    const QString configFile = ConfigFile().configFile();
    const QString configFolder = QFileInfo(configFile).absolutePath();
    return {
        parentPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                   + QStringLiteral("/data"))
            + QLatin1String(legacyRelativeConfigLocationC),
        parentPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            + QLatin1String(legacyRelativeConfigLocationC),
        configFolder + QLatin1Char('/') + QLatin1String(legacyCfgFileNameC),
        parentPath(configFolder) + QLatin1String(legacyRelativeConfigLocationC),
    };
}

bool AccountManager::userAcceptsLegacyImport(qsizetype accountsListSize)
{
    const QString title = tr("Legacy import");
    const QString text = accountsListSize == 1
        ? tr("1 account was detected from a legacy desktop client.\nShould the "
             "account be imported?")
        : tr("%1 accounts were detected from a legacy desktop client.\nShould the "
             "accounts be imported?")
              .arg(accountsListSize);
    QMessageBox importMessageBox(QMessageBox::Question, title, text);
    QPushButton *importButton = importMessageBox.addButton(tr("Import"), QMessageBox::AcceptRole);
    importButton->setObjectName(QStringLiteral("importButton"));
    QPushButton *skipButton = importMessageBox.addButton(tr("Skip"), QMessageBox::DestructiveRole);
    skipButton->setObjectName(QStringLiteral("skipButton"));
    importMessageBox.exec();
    return importMessageBox.clickedButton() == importButton;
}

bool AccountManager::hasAccountOfUrl(QSettings &legacySettings, const QStringList &accountIds,
                                     const QString &url)
{
    legacySettings.beginGroup(QLatin1String(accountsC));
    bool matches = false;
    for (const QString &accountId : accountIds) {
        legacySettings.beginGroup(accountId);
        const QString accountUrl
            = withoutTrailingSlash(legacySettings.value(QLatin1String(urlC)).toString());
        legacySettings.endGroup();
        if (accountUrl == url) {
            matches = true;
            break;
        }
    }
    legacySettings.endGroup();
    return matches;
}

void AccountManager::loadAccountsOfLegacySettings(QSettings &settings)
{
    settings.beginGroup(QLatin1String(accountsC));
    const QStringList accountIds = settings.childGroups();
    for (const QString &accountId : accountIds) {
        settings.beginGroup(accountId);
        if (const AccountPtr acc = loadAccountHelper(settings)) {
            acc->setId(!accountId.isEmpty() && isAccountIdAvailable(accountId)
                           ? accountId
                           : generateFreeAccountId());
            addAccountState(AccountStatePtr(new AccountState(acc)));
        }
        settings.endGroup();
    }
    settings.endGroup();
}

void AccountManager::save(bool saveCredentials)
{
    auto settings = ConfigFile::settingsWithGroup(QLatin1String(accountsC));
    settings->setValue(QLatin1String(versionC), maxAccountsVersion);
    for (const auto &accountState : std::as_const(_accounts)) {
        settings->beginGroup(accountState->account()->id());
        saveAccountHelper(accountState->account().data(), *settings, saveCredentials);
        settings->endGroup();
    }
    settings->sync();
    qCInfo(lcAccountManager) << "Saved all account settings, status:" << settings->status();
}

void AccountManager::saveAccount(Account *account)
{
    qCDebug(lcAccountManager) << "Saving account" << account->url().toString();
    auto settings = ConfigFile::settingsWithGroup(QLatin1String(accountsC));
    settings->beginGroup(account->id());
    saveAccountHelper(account, *settings, false);
    settings->endGroup();
    settings->sync();
    qCDebug(lcAccountManager) << "Saved account settings, status:" << settings->status();
}

void AccountManager::saveAccountState(AccountState *accountState)
{
    qCDebug(lcAccountManager) << "Saving account state"
                              << accountState->account()->url().toString();
    auto settings = ConfigFile::settingsWithGroup(QLatin1String(accountsC));
    settings->beginGroup(accountState->account()->id());
    settings->endGroup();
    settings->sync();
    qCDebug(lcAccountManager) << "Saved account state settings, status:" << settings->status();
}

void AccountManager::saveAccountHelper(Account *acc, QSettings &settings, bool saveCredentials)
{
    qCDebug(lcAccountManager) << "Saving settings to" << settings.fileName();
    settings.setValue(QLatin1String(versionC), maxAccountVersion);
    settings.setValue(QLatin1String(urlC), acc->_url.toString());
    settings.setValue(QLatin1String(davUserC), acc->_davUser);
    settings.setValue(QLatin1String(displayNameC), acc->_displayName);
    settings.setValue(QLatin1String(serverVersionC), acc->_serverVersion);
    settings.setValue(QLatin1String(serverColorC), acc->_serverColor);
    settings.setValue(QLatin1String(serverTextColorC), acc->_serverTextColor);
    settings.setValue(QLatin1String(serverHasValidSubscriptionC),
                      acc->serverHasValidSubscription());
    if (acc->_skipE2eeMetadataChecksumValidation)
        settings.setValue(QLatin1String(skipE2eeMetadataChecksumValidationC), true);
    else
        settings.remove(QLatin1String(skipE2eeMetadataChecksumValidationC));
    settings.setValue(QLatin1String(networkProxySettingC), int(acc->networkProxySetting()));
    settings.setValue(QLatin1String(networkProxyTypeC), int(acc->proxyType()));
    settings.setValue(QLatin1String(networkProxyHostNameC), acc->proxyHostName());
    settings.setValue(QLatin1String(networkProxyPortC), acc->proxyPort());
    settings.setValue(QLatin1String(networkProxyNeedsAuthC), acc->proxyNeedsAuth());
    settings.setValue(QLatin1String(networkProxyUserC), acc->proxyUser());
    settings.setValue(QLatin1String(networkUploadLimitSettingC), int(acc->uploadLimitSetting()));
    settings.setValue(QLatin1String(networkDownloadLimitSettingC),
                      int(acc->downloadLimitSetting()));
    settings.setValue(QLatin1String(networkUploadLimitC), acc->uploadLimit());
    settings.setValue(QLatin1String(networkDownloadLimitC), acc->downloadLimit());

    saveProxyPassword(acc);

    if (acc->_credentials) {
        if (saveCredentials)
            acc->_credentials->persist();
        for (auto it = acc->_settingsMap.cbegin(); it != acc->_settingsMap.cend(); ++it) {
            if (it.value().isValid())
                settings.setValue(it.key(), it.value());
        }
        settings.setValue(QLatin1String(authTypeC), acc->_credentials->authType());
        const QVariant httpUser = acc->_settingsMap.value(QLatin1String(httpUserC));
        if (httpUser.isValid())
            settings.setValue(QLatin1String(userC), httpUser);
    }

    settings.beginGroup(QLatin1String(generalC));
    qCInfo(lcAccountManager) << "Saving " << acc->approvedCerts().count() << " unknown certs.";
    QByteArray certs;
    for (const auto &cert : acc->approvedCerts())
        certs += cert.toPem() + '\n';
    // An empty list is written as no list, so that trust taken back stays taken back.
    if (certs.isEmpty())
        settings.remove(QLatin1String(caCertsKeyC));
    else
        settings.setValue(QLatin1String(caCertsKeyC), certs);
    settings.endGroup();

    if (auto *nam = acc->networkAccessManager()) {
        if (auto *jar = qobject_cast<CookieJar *>(nam->cookieJar())) {
            qCDebug(lcAccountManager) << "Saving cookies." << acc->cookieJarPath();
            if (!jar->save(acc->cookieJarPath()))
                qCWarning(lcAccountManager) << "Failed to save cookies to" << acc->cookieJarPath();
        }
    }
}

// The proxy password lives in the credential store only.
void AccountManager::saveProxyPassword(const Account *acc)
{
    const QString proxyKey = proxyPasswordKey(acc);
    if (acc->proxyPassword().isEmpty()) {
        auto *job = new QKeychain::DeletePasswordJob(Theme::instance()->appName(), this);
        job->setInsecureFallback(false);
        job->setKey(proxyKey);
        connect(job, &QKeychain::Job::finished, this, [](QKeychain::Job *incoming) {
            if (incoming->error() == QKeychain::NoError)
                qCInfo(lcAccountManager) << "Deleted proxy password from keychain";
            else if (incoming->error() == QKeychain::EntryNotFound)
                qCDebug(lcAccountManager) << "Proxy password not found in keychain, can't delete";
            else
                qCWarning(lcAccountManager)
                    << "Failed to delete proxy password to keychain" << incoming->errorString();
        });
        job->start();
    } else {
        auto *job = new QKeychain::WritePasswordJob(Theme::instance()->appName(), this);
        job->setInsecureFallback(false);
        job->setKey(proxyKey);
        job->setBinaryData(acc->proxyPassword().toUtf8());
        connect(job, &QKeychain::Job::finished, this, [](QKeychain::Job *incoming) {
            if (incoming->error() == QKeychain::NoError)
                qCInfo(lcAccountManager) << "Saved proxy password to keychain";
            else
                qCWarning(lcAccountManager)
                    << "Failed to save proxy password to keychain" << incoming->errorString();
        });
        job->start();
    }
}

AccountPtr AccountManager::loadAccountHelper(QSettings &settings)
{
    const QVariant urlConfig = settings.value(QLatin1String(urlC));
    if (!urlConfig.isValid()) {
        qCWarning(lcAccountManager) << "No URL for account " << settings.group();
        return {};
    }

    AccountPtr acc = createAccount();

    QString authType = authTypeOfRecord(settings);
    const Theme *theme = Theme::instance();
    const QString overrideUrl = theme->overrideServerUrl();
    const QString forceAuth = theme->forceConfigAuthType();
    if (forceAuth.isEmpty() || overrideUrl.isEmpty() || theme->multipleOverrideServers()) {
        acc->setUrl(urlConfig.toUrl());
    } else {
        acc->setUrl(QUrl(overrideUrl));
        authType = forceAuth;
    }

    const QSet<QString> converted = convertPasswordLogin(settings, acc, &authType);

    qCInfo(lcAccountManager) << "Account for" << acc->url() << "using auth type" << authType;

    acc->_serverVersion = settings.value(QLatin1String(serverVersionC)).toString();
    acc->_serverColor = settings.value(QLatin1String(serverColorC)).value<QColor>();
    acc->_serverTextColor = settings.value(QLatin1String(serverTextColorC)).value<QColor>();
    acc->_skipE2eeMetadataChecksumValidation
        = settings.value(QLatin1String(skipE2eeMetadataChecksumValidationC), false).toBool();
    acc->_davUser = settings.value(QLatin1String(davUserC)).toString();
    acc->_settingsMap.insert(QLatin1String(userC), settings.value(QLatin1String(userC)));
    acc->_displayName = settings.value(QLatin1String(displayNameC), QString()).toString();

    const QString authTypePrefix = authType + QLatin1Char('_');
    const QStringList keys = settings.childKeys();
    for (const QString &key : keys) {
        if (!key.startsWith(authTypePrefix) || converted.contains(key))
            continue;
        acc->_settingsMap.insert(key, settings.value(key));
    }

    acc->setCredentials(CredentialsFactory::create(authType));

    loadNetworkSettings(settings, acc);
    readProxyPassword(acc);

    settings.beginGroup(QLatin1String(generalC));
    const auto certs
        = QSslCertificate::fromData(settings.value(QLatin1String(caCertsKeyC)).toByteArray());
    qCInfo(lcAccountManager) << "Restored: " << certs.count() << " unknown certs.";
    acc->setApprovedCerts(certs);
    settings.endGroup();

    return acc;
}

// Older records name their credentials only through their keys.
QString AccountManager::authTypeOfRecord(const QSettings &settings)
{
    const QString authType = settings.value(QLatin1String(authTypeC)).toString();
    if (authType != QLatin1String("dummy") && !authType.isEmpty())
        return authType;
    if (settings.contains(QLatin1String(httpUserC)))
        return QStringLiteral("http");
    if (settings.contains(QLatin1String("shibboleth_shib_user")))
        return QStringLiteral("shibboleth");
    if (settings.contains(QLatin1String("webflow_user")))
        return QStringLiteral("webflow");
    return authType;
}

// Password logins became browser logins with an app password. What the password login used
// wins over older browser-login keys of the same record: the keys converted are returned.
QSet<QString> AccountManager::convertPasswordLogin(const QSettings &settings, const AccountPtr &acc,
                                                   QString *authType)
{
    QSet<QString> converted;
    if (*authType != QLatin1String("http"))
        return converted;
    *authType = QStringLiteral("webflow");
    acc->_settingsMap.insert(QLatin1String(authTypeC), *authType);
    const QStringList keys = settings.childKeys();
    for (const QString &key : keys) {
        if (!key.startsWith(QLatin1String("http_")))
            continue;
        const QString webflowKey = QStringLiteral("webflow_") + key.mid(5);
        acc->_settingsMap.insert(webflowKey, settings.value(key));
        converted.insert(webflowKey);
    }
    return converted;
}

void AccountManager::loadNetworkSettings(const QSettings &settings, const AccountPtr &acc)
{
    acc->setNetworkProxySetting(settings.value(QLatin1String(networkProxySettingC))
                                    .value<Account::AccountNetworkProxySetting>());
    acc->setProxyType(
        settings.value(QLatin1String(networkProxyTypeC)).value<QNetworkProxy::ProxyType>());
    acc->setProxyHostName(settings.value(QLatin1String(networkProxyHostNameC)).toString());
    acc->setProxyPort(settings.value(QLatin1String(networkProxyPortC)).toInt());
    acc->setProxyNeedsAuth(settings.value(QLatin1String(networkProxyNeedsAuthC)).toBool());
    acc->setProxyUser(settings.value(QLatin1String(networkProxyUserC)).toString());
    const auto limitSetting = [&settings](const char *key) {
        return static_cast<Account::AccountNetworkTransferLimitSetting>(
            settings
                .value(QLatin1String(key),
                       int(Account::AccountNetworkTransferLimitSetting::GlobalLimit))
                .toInt());
    };
    acc->setUploadLimitSetting(limitSetting(networkUploadLimitSettingC));
    acc->setDownloadLimitSetting(limitSetting(networkDownloadLimitSettingC));
    acc->setUploadLimit(settings.value(QLatin1String(networkUploadLimitC)).toUInt());
    acc->setDownloadLimit(settings.value(QLatin1String(networkDownloadLimitC)).toUInt());
}

// The load does not wait for the password; it arrives later.
void AccountManager::readProxyPassword(const AccountPtr &acc)
{
    auto *job = new QKeychain::ReadPasswordJob(Theme::instance()->appName(), this);
    job->setInsecureFallback(false);
    job->setKey(proxyPasswordKey(acc.data()));
    const QWeakPointer<Account> weakAccount = acc.toWeakRef();
    connect(job, &QKeychain::Job::finished, this, [weakAccount](QKeychain::Job *incoming) {
        const AccountPtr account = weakAccount.toStrongRef();
        if (!account)
            return;
        auto *readJob = static_cast<QKeychain::ReadPasswordJob *>(incoming);
        if (readJob->error() != QKeychain::NoError) {
            qCWarning(lcAccountManager)
                << "Failed to read proxy password to keychain" << readJob->errorString();
            return;
        }
        qCInfo(lcAccountManager) << "Read proxy password to keychain for"
                                 << account->userIdAtHostWithPort();
        account->setProxyPassword(QString::fromUtf8(readJob->binaryData()));
    });
    job->start();
}

QList<AccountStatePtr> AccountManager::accounts() const
{
    return _accounts;
}

AccountStatePtr AccountManager::account(const QString &name)
{
    for (const auto &accountState : std::as_const(_accounts)) {
        if (accountState->account()->displayName() == name)
            return accountState;
    }
    return {};
}

AccountStatePtr AccountManager::accountFromUserId(const QString &id) const
{
    for (const auto &accountState : _accounts) {
        const AccountPtr acc = accountState->account();
        QString userId = QStringLiteral("%1@%2").arg(acc->davUser(), acc->url().host());
        const int port = acc->url().port();
        if (id.contains(QLatin1Char(':')) && port >= 1 && port != 80 && port != 443)
            userId += QLatin1Char(':') + QString::number(port);
        if (userId == id)
            return accountState;
    }
    return {};
}

AccountStatePtr AccountManager::addAccount(const AccountPtr &newAccount)
{
    const QString id = newAccount->id();
    if (id.isEmpty() || !isAccountIdAvailable(id))
        newAccount->setId(generateFreeAccountId());

    AccountStatePtr newAccountState(new AccountState(newAccount));
    addAccountState(newAccountState);
    // An account is there now: an earlier failed set-up from the command line is old news.
    ConfigFile().clearCommandLineSetupFailure();
    return newAccountState;
}

void AccountManager::addAccountState(AccountStatePtr accountState)
{
    Account *account = accountState->account().data();
    connect(account, &Account::wantsAccountSaved, this, &AccountManager::saveAccount);
    connect(account, &Account::capabilitiesChanged, this, &AccountManager::capabilitiesChanged);

    _accounts.append(accountState);
    accountState->trySignIn();

    if (account->serverHasValidSubscription() && !ConfigFile().serverHasValidSubscription())
        updateServerHasValidSubscriptionConfig();

    emit accountAdded(accountState.data());
}

void AccountManager::updateServerHasValidSubscriptionConfig()
{
    bool anyValid = false;
    for (const auto &accountState : std::as_const(_accounts)) {
        if (accountState->account()->serverHasValidSubscription()) {
            anyValid = true;
            break;
        }
    }
    ConfigFile().setServerHasValidSubscription(anyValid);
}

bool AccountManager::isAccountIdAvailable(const QString &id) const
{
    if (_additionalBlockedAccountIds.contains(id))
        return false;
    for (const auto &accountState : _accounts) {
        if (accountState->account()->id() == id)
            return false;
    }
    return true;
}

QString AccountManager::generateFreeAccountId() const
{
    for (int i = 0;; ++i) {
        const QString id = QString::number(i);
        if (isAccountIdAvailable(id))
            return id;
    }
}

AccountPtr AccountManager::createAccount()
{
    AccountPtr acc = Account::create();
    acc->setSslErrorHandler(new SslDialogErrorHandler);
    connect(acc.data(), &Account::proxyAuthenticationRequired, ProxyAuthHandler::instance(),
            &ProxyAuthHandler::handleProxyAuthenticationRequired);
    connect(acc.data(), &Account::lockFileError, Systray::instance(),
            &Systray::showErrorMessageDialog);
    return acc;
}

void AccountManager::removeStoredSecrets(const AccountPtr &account)
{
    const QString appName = Theme::instance()->appName();
    auto *proxyJob = new QKeychain::DeletePasswordJob(appName, this);
    proxyJob->setInsecureFallback(false);
    proxyJob->setKey(proxyPasswordKey(account.data()));
    proxyJob->start();
    account->deleteAppPassword();

    const AbstractCredentials *credentials = account->credentials();
    const QString user = credentials ? credentials->user() : QString();
    if (user.isEmpty())
        return;
    QStringList suffixes{QLatin1String(clientCertificatePEMC), QLatin1String(clientKeyPEMC)};
    if (credentials->authType() == QLatin1String("http"))
        suffixes.append(QLatin1String(clientCertPasswordC));
    for (const QString &suffix : std::as_const(suffixes)) {
        auto *job = new KeychainChunk::DeleteJob(account.data(), user + suffix, false, this);
        // The job names its entries after the account, which must outlive it.
        connect(job, &KeychainChunk::DeleteJob::finished, job, [account] {});
        job->start();
    }
    if (credentials->authType() == QLatin1String("webflow"))
        removeCaCertificateEntry(account, user, 0);
}

void AccountManager::removeCaCertificateEntry(const AccountPtr &account, const QString &user,
                                              int slot)
{
    if (slot >= maxCaCertificateEntries)
        return;
    auto *job = new KeychainChunk::DeleteJob(
        account.data(), user + QLatin1String(caCertificateEntrySuffixC) + QString::number(slot),
        false, this);
    // The slots are filled from 0 on: the first missing one ends the list.
    connect(job, &KeychainChunk::DeleteJob::finished, this,
            [this, account, user, slot](KeychainChunk::DeleteJob *finished) {
                if (finished->error() == QKeychain::NoError)
                    removeCaCertificateEntry(account, user, slot + 1);
            });
    job->start();
}

void AccountManager::revokeAppPassword(const AccountPtr &account)
{
    const AbstractCredentials *credentials = account->credentials();
    if (!credentials || credentials->user().isEmpty() || credentials->password().isEmpty())
        return;

    // A manager of its own: the account's drops its connections as soon as the credentials
    // forget the password, which happens right after this.
    auto *manager = new QNetworkAccessManager(this);
    if (auto *accountManager = account->networkAccessManager())
        manager->setProxy(accountManager->proxy());
    connect(manager, &QNetworkAccessManager::sslErrors, account.data(),
            &Account::slotHandleSslErrors);

    QNetworkRequest request(
        Utility::concatUrlPath(account->url(), QStringLiteral("/ocs/v2.php/core/apppassword")));
    request.setRawHeader("OCS-APIREQUEST", "true");
    request.setRawHeader(
        "Authorization",
        "Basic "
            + QByteArray(credentials->user().toUtf8() + ':' + credentials->password().toUtf8())
                  .toBase64());
    request.setSslConfiguration(account->getOrCreateSslConfig());
    request.setTransferTimeout(revocationTimeoutMs);
    QNetworkReply *reply = manager->deleteResource(request);
    connect(
        reply, &QNetworkReply::finished, manager, [manager, reply, name = account->displayName()] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 200)
                qCInfo(lcAccountManager) << "AppToken for user: " << name << " has been removed.";
            else
                qCWarning(lcAccountManager)
                    << "AppToken remove failed for user: " << name << " with code: " << status;
            reply->deleteLater();
            manager->deleteLater();
        });
}

void AccountManager::deleteAccount(AccountState *accountState)
{
    const auto it = std::find_if(_accounts.begin(), _accounts.end(),
                                 [accountState](const AccountStatePtr &candidate) {
                                     return candidate.data() == accountState;
                                 });
    if (it == _accounts.end())
        return;

    const AccountStatePtr keep = *it;
    _accounts.erase(it);

    const AccountPtr account = accountState->account();
    // The revocation needs the app password it revokes: it leaves before the credentials
    // forget it.
    revokeAppPassword(account);
    if (auto *credentials = account->credentials())
        credentials->forgetSensitiveData();
    // Nothing of a removed account stays in the credential store.
    removeStoredSecrets(account);

    QFile::remove(account->cookieJarPath());

    auto settings = ConfigFile::settingsWithGroup(QLatin1String(accountsC));
    settings->remove(account->id());
    settings->sync();

    account->e2e()->forgetSensitiveData(account);
    // The connector holds the account; it goes so that the account can.
    if (auto *services = AccountServices::of(account.data()))
        services->releaseUserStatusConnector();

    if (account->serverHasValidSubscription())
        updateServerHasValidSubscriptionConfig();

    emit accountSyncConnectionRemoved(accountState);
    emit accountRemoved(accountState);
}

void AccountManager::shutdown()
{
    const auto accounts = std::exchange(_accounts, {});
    for (const auto &accountState : accounts) {
        emit accountRemoved(accountState.data());
        emit removeAccountFolders(accountState.data());
    }
}

bool AccountManager::forceLegacyImport() const
{
    return _forceLegacyImport;
}

void AccountManager::setForceLegacyImport(bool forceLegacyImport)
{
    if (_forceLegacyImport == forceLegacyImport)
        return;
    _forceLegacyImport = forceLegacyImport;
    emit forceLegacyImportChanged();
}

} // namespace ZAV
