#pragma once

#include "account/capabilities.h"
#include "encryption/clientsideencryption.h"
#include "tavrelsynclib.h"

#include <QAuthenticator>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWeakPointer>

#include <memory>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcAccount)

    class AbstractCredentials;
class Account;
class AccountManager;
class AccountServices;
using AccountPtr = QSharedPointer<Account>;

// Decides about the TLS errors of an account's requests: interactively in the desktop
// program, by policy in the console program. Certificates the user accepts for good are
// appended to `certificates`.
class TAVRELSYNC_EXPORT AbstractSslErrorHandler
{
public:
    virtual ~AbstractSslErrorHandler();
    virtual bool handleErrors(QList<QSslError> errors, const QSslConfiguration &configuration,
                              QList<QSslCertificate> *certificates, AccountPtr account)
        = 0;
};

// Stops the time-out timer of the job that owns a reply for as long as it lives, so that the
// time a user takes to answer a question does not count against the request.
class TAVRELSYNC_EXPORT ReplyTimerPause
{
public:
    explicit ReplyTimerPause(QNetworkReply *reply);
    ~ReplyTimerPause();
    ReplyTimerPause(const ReplyTimerPause &) = delete;
    ReplyTimerPause &operator=(const ReplyTimerPause &) = delete;

private:
    QPointer<QTimer> _timer;
};

// One connection to one server: its URL and user, the credentials and the network access
// manager built from them, the TLS certificates the user decided about, the server's version
// and capabilities, the app password in the credential store, and the account's proxy and
// bandwidth settings. Always held through AccountPtr; made by create() only.
class TAVRELSYNC_EXPORT Account : public QObject
{
    Q_OBJECT
    // Signals carry credentials; their meta type must know them as a QObject.
    Q_MOC_INCLUDE("creds/abstractcredentials.h")
    Q_PROPERTY(QString id MEMBER _id)
    Q_PROPERTY(QString davUser MEMBER _davUser)
    Q_PROPERTY(QString davDisplayName MEMBER _displayName)
    Q_PROPERTY(QString prettyName READ prettyName NOTIFY prettyNameChanged)
    Q_PROPERTY(QUrl url MEMBER _url)
    Q_PROPERTY(bool e2eEncryptionKeysGenerationAllowed MEMBER _e2eEncryptionKeysGenerationAllowed)
    Q_PROPERTY(bool askUserForMnemonic READ askUserForMnemonic WRITE setAskUserForMnemonic NOTIFY
                   askUserForMnemonicChanged)
    Q_PROPERTY(AccountNetworkProxySetting networkProxySetting READ networkProxySetting WRITE
                   setNetworkProxySetting NOTIFY networkProxySettingChanged)
    Q_PROPERTY(QNetworkProxy::ProxyType proxyType READ proxyType WRITE setProxyType NOTIFY
                   proxyTypeChanged)
    Q_PROPERTY(
        QString proxyHostName READ proxyHostName WRITE setProxyHostName NOTIFY proxyHostNameChanged)
    Q_PROPERTY(int proxyPort READ proxyPort WRITE setProxyPort NOTIFY proxyPortChanged)
    Q_PROPERTY(bool proxyNeedsAuth READ proxyNeedsAuth WRITE setProxyNeedsAuth NOTIFY
                   proxyNeedsAuthChanged)
    Q_PROPERTY(QString proxyUser READ proxyUser WRITE setProxyUser NOTIFY proxyUserChanged)
    Q_PROPERTY(
        QString proxyPassword READ proxyPassword WRITE setProxyPassword NOTIFY proxyPasswordChanged)
    Q_PROPERTY(AccountNetworkTransferLimitSetting uploadLimitSetting READ uploadLimitSetting WRITE
                   setUploadLimitSetting NOTIFY uploadLimitSettingChanged)
    Q_PROPERTY(AccountNetworkTransferLimitSetting downloadLimitSetting READ downloadLimitSetting
                   WRITE setDownloadLimitSetting NOTIFY downloadLimitSettingChanged)
    Q_PROPERTY(
        unsigned int uploadLimit READ uploadLimit WRITE setUploadLimit NOTIFY uploadLimitChanged)
    Q_PROPERTY(unsigned int downloadLimit READ downloadLimit WRITE setDownloadLimit NOTIFY
                   downloadLimitChanged)

public:
    enum class AccountNetworkProxySetting {
        GlobalProxy = 0,
        AccountSpecificProxy = 1,
    };
    Q_ENUM(AccountNetworkProxySetting)

    enum class AccountNetworkTransferLimitSetting {
        GlobalLimit = -2,
        AutoLimit = -1,
        NoLimit = 0,
        ManualLimit = 1,
    };
    Q_ENUM(AccountNetworkTransferLimitSetting)

    static AccountPtr create();
    ~Account() override;

    // Null once the account is being destroyed.
    AccountPtr sharedFromThis();

    // Identity.
    QString id() const;
    void setId(const QString &id);
    QString davUser() const;
    void setDavUser(const QString &newDavUser);
    QString davDisplayName() const;
    void setDavDisplayName(const QString &newDisplayName);
    QString prettyName() const;
    QString displayName() const;
    QString userIdAtHostWithPort() const;
    QImage avatar() const;
    void setAvatar(const QImage &img);

    QUrl url() const;
    void setUrl(const QUrl &url);
    QUrl userVisibleUrl() const;
    void setUserVisibleHost(const QString &host);
    QString davPathRoot() const;
    QString davPath() const;
    QUrl davUrl() const;
    QUrl deprecatedPrivateLinkUrl(const QByteArray &numericFileId) const;
    QString cookieJarPath() const;

    QColor headerColor() const;
    QColor headerTextColor() const;
    QColor accentColor() const;

    // Credentials and network.
    AbstractCredentials *credentials() const;
    void setCredentials(AbstractCredentials *cred);
    QNetworkAccessManager *networkAccessManager() const;
    QSharedPointer<QNetworkAccessManager> sharedNetworkAccessManager() const;
    void resetNetworkAccessManager();
    void lendCookieJarTo(QNetworkAccessManager *guest);
    void clearCookieJar();

    QNetworkReply *sendRawRequest(const QByteArray &verb, const QUrl &url,
                                  QNetworkRequest req = QNetworkRequest(),
                                  QIODevice *data = nullptr);
    QNetworkReply *sendRawRequest(const QByteArray &verb, const QUrl &url, QNetworkRequest req,
                                  const QByteArray &data);
    QNetworkReply *sendRawRequest(const QByteArray &verb, const QUrl &url, QNetworkRequest req,
                                  QHttpMultiPart *data);

    QVariant credentialSetting(const QString &key) const;
    void setCredentialSetting(const QString &key, const QVariant &value);
    // The whole map of credential settings, for the account manager to save and restore.
    QMap<QString, QVariant> credentialSettings() const { return _settingsMap; }
    void setCredentialSettings(const QMap<QString, QVariant> &settings) { _settingsMap = settings; }

    void handleInvalidCredentials();

    // Certificates and TLS.
    QList<QSslCertificate> approvedCerts() const;
    void setApprovedCerts(const QList<QSslCertificate> &certs);
    void addApprovedCerts(const QList<QSslCertificate> &certs);
    void resetRejectedCertificates();
    QSslConfiguration sslConfiguration() const;
    void setSslConfiguration(const QSslConfiguration &config);
    QSslConfiguration getOrCreateSslConfig() const;
    void setSslErrorHandler(AbstractSslErrorHandler *handler);
    bool trustCertificates() const;
    void setTrustCertificates(bool trustCertificates);

    // Server version and capabilities.
    QString serverVersion() const;
    void setServerVersion(const QString &version);
    int serverVersionInt() const;
    static constexpr int makeServerVersion(int majorVersion, int minorVersion, int patchVersion)
    {
        return (majorVersion << 16) + (minorVersion << 8) + patchVersion;
    }
    bool serverVersionUnsupported() const;
    bool serverHasMountRootProperty() const;
    bool secureFileDropSupported() const;
    bool isChecksumRecalculateRequestSupported() const;
    bool isUsernamePrefillSupported() const;
    static constexpr int checksumRecalculateServerVersionMinSupportedMajor() { return 24; }

    const Capabilities &capabilities() const;
    void setCapabilities(const QVariantMap &caps);
    bool serverHasValidSubscription() const;
    void setServerHasValidSubscription(bool valid);
    void updateServerSubcription();
    void updateDesktopEnterpriseChannel();

    // App password in the credential store.
    void retrieveAppPassword();
    void writeAppPasswordOnce(const QString &appPassword);
    void deleteAppPassword();

    // End-to-end encryption hooks.
    ClientSideEncryption *e2e();
    bool askUserForMnemonic() const;
    bool e2eEncryptionKeysGenerationAllowed() const;
    void setE2eEncryptionKeysGenerationAllowed(bool allowed);
    bool shouldSkipE2eeMetadataChecksumValidation() const;
    void resetShouldSkipE2eeMetadataChecksumValidation();

    // Proxy and bandwidth.
    AccountNetworkProxySetting networkProxySetting() const;
    void setNetworkProxySetting(AccountNetworkProxySetting setting);
    QNetworkProxy::ProxyType proxyType() const;
    void setProxyType(QNetworkProxy::ProxyType proxyType);
    QString proxyHostName() const;
    void setProxyHostName(const QString &hostName);
    int proxyPort() const;
    void setProxyPort(int port);
    bool proxyNeedsAuth() const;
    void setProxyNeedsAuth(bool needsAuth);
    QString proxyUser() const;
    void setProxyUser(const QString &user);
    QString proxyPassword() const;
    void setProxyPassword(const QString &password);
    void setProxySettings(AccountNetworkProxySetting proxySetting,
                          QNetworkProxy::ProxyType proxyType, const QString &hostName, int port,
                          bool needsAuth, const QString &user, const QString &password);

    AccountNetworkTransferLimitSetting uploadLimitSetting() const;
    void setUploadLimitSetting(AccountNetworkTransferLimitSetting setting);
    AccountNetworkTransferLimitSetting downloadLimitSetting() const;
    void setDownloadLimitSetting(AccountNetworkTransferLimitSetting setting);
    unsigned int uploadLimit() const;
    void setUploadLimit(unsigned int limit);
    unsigned int downloadLimit() const;
    void setDownloadLimit(unsigned int limit);

    bool isHttp2Supported() const;
    void setHttp2Supported(bool value);
    // Whether the server puts the numbered chunks of an upload together; false once it kept
    // one as a file of its own, as a plain WebDAV server does. Larger files then go up whole.
    bool numberedChunksAssembled() const { return _numberedChunksAssembled; }
    void setNumberedChunksAssembled(bool assembled) { _numberedChunksAssembled = assembled; }
    bool isRemoteWipeRequested_HACK() const;
    void setRemoteWipeRequested_HACK();

    // The TLS facts of the last successful server check, for display.
    QSslCipher _sessionCipher;
    QByteArray _sessionTicket;
    QList<QSslCertificate> _peerCertificateChain;

public slots:
    void clearQNAMCache();
    void slotHandleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void setAskUserForMnemonic(bool ask);

signals:
    void propagatorNetworkActivity();
    void invalidCredentials();
    // A request of the account found no server at all (refused, no such host, no network),
    // as its job reports it; the desktop program checks the connection at once.
    void serverUnreachable();
    void credentialsFetched(ZAV::AbstractCredentials *credentials);
    void credentialsAsked(ZAV::AbstractCredentials *credentials);
    void proxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator);
    void wantsAccountSaved(ZAV::Account *acc);
    void serverVersionChanged(ZAV::Account *account, const QString &newVersion,
                              const QString &oldVersion);
    void accountChangedAvatar();
    void accountChangedDisplayName();
    void prettyNameChanged();
    void askUserForMnemonicChanged();
    void appPasswordRetrieved(const QString &appPassword);
    void pushNotificationsReady(ZAV::Account *account);
    void pushNotificationsDisabled(ZAV::Account *account);
    void userStatusChanged();
    void serverUserStatusChanged();
    void capabilitiesChanged();
    void lockFileSuccess();
    void lockFileError(const QString &message);
    void networkProxySettingChanged();
    void proxyTypeChanged();
    void proxyHostNameChanged();
    void proxyPortChanged();
    void proxyNeedsAuthChanged();
    void proxyUserChanged();
    void proxyPasswordChanged();
    void uploadLimitSettingChanged();
    void downloadLimitSettingChanged();
    void uploadLimitChanged();
    void downloadLimitChanged();
    void termsOfServiceNeedToBeChecked();

protected slots:
    void slotCredentialsAsked();

private:
    // The desktop program's account registry saves and restores the stored fields as they are.
    friend class AccountManager;

    Account(QObject *parent = nullptr);
    void setSharedThis(AccountPtr sharedThis);
    static QString davPathBase();
    void connectNetworkAccessManager();
    // The one user every app-password entry of this account is named after.
    QString appPasswordUser() const;
    QString appPasswordKey() const;

    bool _trustCertificates = false;
    bool _e2eEncryptionKeysGenerationAllowed = false;
    bool _askUserForMnemonic = false;

    QWeakPointer<Account> _sharedThis;
    QString _id;
    QString _davUser;
    QString _displayName;
    QImage _avatarImg;
    QMap<QString, QVariant> _settingsMap;
    QUrl _url;
    QUrl _userVisibleUrl;
    QList<QSslCertificate> _approvedCerts;
    QSslConfiguration _sslConfiguration;
    Capabilities _capabilities;
    QString _serverVersion;
    QColor _serverColor;
    QColor _serverTextColor = Qt::white;
    bool _skipE2eeMetadataChecksumValidation = false;
    std::unique_ptr<AbstractSslErrorHandler> _sslErrorHandler;
    QSharedPointer<QNetworkAccessManager> _networkAccessManager;
    std::unique_ptr<AbstractCredentials> _credentials;
    bool _http2Supported = false;
    bool _numberedChunksAssembled = true;
    QList<QSslCertificate> _rejectedCertificates;
    ClientSideEncryption _e2e;
    bool _wroteAppPassword = false;
    QString _lastDirectEditingETag;

    AccountNetworkProxySetting _networkProxySetting = AccountNetworkProxySetting::GlobalProxy;
    QNetworkProxy::ProxyType _proxyType = QNetworkProxy::NoProxy;
    QString _proxyHostName;
    int _proxyPort = 0;
    bool _proxyNeedsAuth = false;
    QString _proxyUser;
    QString _proxyPassword;
    AccountNetworkTransferLimitSetting _uploadLimitSetting
        = AccountNetworkTransferLimitSetting::GlobalLimit;
    AccountNetworkTransferLimitSetting _downloadLimitSetting
        = AccountNetworkTransferLimitSetting::GlobalLimit;
    unsigned int _uploadLimit = 0;
    unsigned int _downloadLimit = 0;
    bool _serverHasValidSubscription = false;
    bool _isRemoteWipeRequested = false;
    friend class AccountServices;
    // Last, so destroyed first.
    std::unique_ptr<AccountServices> _services;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::AccountPtr)
