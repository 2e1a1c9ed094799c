#pragma once

#include "accounts/accountstate.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

class QSettings;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcAccountManager)

// The process-wide registry of the desktop program's accounts: it makes new accounts with the
// program's handlers attached, numbers them, saves and restores them in the configuration
// file, imports those of an older client, keeps their proxy passwords in the credential store
// and their cookies in a file each, and removes them with all their traces.
class AccountManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool forceLegacyImport READ forceLegacyImport WRITE setForceLegacyImport NOTIFY
                   forceLegacyImportChanged)

public:
    enum AccountsRestoreResult {
        AccountsRestoreFailure = 0,
        AccountsRestoreSuccess = 1,
        AccountsRestoreSuccessFromLegacyVersion = 2,
        AccountsRestoreSuccessWithSkipped = 3,
    };
    Q_ENUM(AccountsRestoreResult)

    static AccountManager *instance();
    ~AccountManager() override;

    AccountsRestoreResult restore(bool alsoRestoreLegacySettings = true);
    // The keys of a newer layout: whole groups to delete, account groups to ignore.
    void backwardMigrationSettingsKeys(QStringList *deleteKeys, QStringList *ignoreKeys);

    QList<AccountStatePtr> accounts() const;
    AccountStatePtr account(const QString &name);
    AccountStatePtr accountFromUserId(const QString &id) const;
    AccountStatePtr addAccount(const AccountPtr &newAccount);
    void addAccountState(AccountStatePtr accountState);

    bool isAccountIdAvailable(const QString &id) const;
    QString generateFreeAccountId() const;

    // A new account with the program's certificate, proxy and lock-error handlers.
    static AccountPtr createAccount();

    bool forceLegacyImport() const;

public slots:
    void saveAccount(ZAV::Account *account);
    void saveAccountState(ZAV::AccountState *accountState);
    void save(bool saveCredentials = true);
    void deleteAccount(ZAV::AccountState *accountState);
    void shutdown();
    void setForceLegacyImport(bool forceLegacyImport);

signals:
    void accountAdded(ZAV::AccountState *accountState);
    void accountRemoved(ZAV::AccountState *accountState);
    void accountSyncConnectionRemoved(ZAV::AccountState *accountState);
    void removeAccountFolders(ZAV::AccountState *accountState);
    void forceLegacyImportChanged();
    void capabilitiesChanged();

private:
    AccountManager() = default;

    void saveAccountHelper(Account *account, QSettings &settings, bool saveCredentials = true);
    void saveProxyPassword(const Account *acc);
    AccountPtr loadAccountHelper(QSettings &settings);
    // The steps of loadAccountHelper.
    static QString authTypeOfRecord(const QSettings &settings);
    static QSet<QString> convertPasswordLogin(const QSettings &settings, const AccountPtr &acc,
                                              QString *authType);
    static void loadNetworkSettings(const QSettings &settings, const AccountPtr &acc);
    void readProxyPassword(const AccountPtr &acc);
    bool restoreFromLegacySettings();
    // The steps of restoreFromLegacySettings.
    bool takeLegacyConfigFile(std::unique_ptr<QSettings> *settings, bool *dialogShown);
    static QStringList legacyConfigFileCandidates();
    static bool userAcceptsLegacyImport(qsizetype accountsListSize);
    static bool hasAccountOfUrl(QSettings &legacySettings, const QStringList &accountIds,
                                const QString &url);
    void loadAccountsOfLegacySettings(QSettings &settings);
    void updateServerHasValidSubscriptionConfig();
    // Every entry of the account in the credential store: the credentials' own, the
    // certificate material of either credential kind, the app password and the proxy password.
    void removeStoredSecrets(const AccountPtr &account);
    void removeCaCertificateEntry(const AccountPtr &account, const QString &user, int slot);
    // Asks the server to revoke the app password the account logs in with.
    void revokeAppPassword(const AccountPtr &account);

    QList<AccountStatePtr> _accounts;
    QSet<QString> _additionalBlockedAccountIds;
    bool _forceLegacyImport = false;
};

} // namespace ZAV
