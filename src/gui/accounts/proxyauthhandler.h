#pragma once

#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class QAuthenticator;
class QSettings;

namespace QKeychain {
class ReadPasswordJob;
}

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcProxy)

class ConfigFile;
class ProxyAuthDialog;

// Answers a proxy's demand for a login, before the request goes on: from memory, from the
// credential store, or by asking the user, and remembers what the user typed. It waits in
// nested event loops and joins a running read or open dialog when it is entered again.
class ProxyAuthHandler : public QObject
{
    Q_OBJECT

public:
    static ProxyAuthHandler *instance();
    ~ProxyAuthHandler() override;

public slots:
    void handleProxyAuthenticationRequired(const QNetworkProxy &proxy,
                                           QAuthenticator *authenticator);

private slots:
    void slotSenderDestroyed(QObject *object);

private:
    ProxyAuthHandler();

    bool getCredsFromKeychain();
    bool getCredsFromDialog();
    void storeCredsInKeychain();

    QString _proxy;
    QString _username;
    QString _password;
    bool _blocked = false;
    int _waitingForDialog = 0;
    // A read of the password runs; a write of one runs.
    int _waitingForKeychain = 0;
    int _storingInKeychain = 0;
    QPointer<ProxyAuthDialog> _dialog;
    std::unique_ptr<QSettings> _settings;
    std::unique_ptr<QKeychain::ReadPasswordJob> _readPasswordJob;
    std::unique_ptr<ConfigFile> _configFile;
    QSet<QObject *> _gaveCredentialsTo;
};

} // namespace ZAV
