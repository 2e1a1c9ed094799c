#include "accounts/proxyauthhandler.h"

#include "account/account.h"
#include "accounts/proxyauthdialog.h"
#include "config/configfile.h"
#include "config/theme.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QSettings>

#include <qt6keychain/keychain.h>

namespace ZAV {

Q_LOGGING_CATEGORY(lcProxy, "brennicdrive.gui.credentials.proxy", QtInfoMsg)

namespace {
ProxyAuthHandler *theHandler = nullptr;
} // namespace

ProxyAuthHandler *ProxyAuthHandler::instance()
{
    // Its dialog is a widget: it goes with the application object, not after it.
    static ProxyAuthHandler *const handler = [] {
        theHandler = new ProxyAuthHandler;
        qAddPostRoutine([] {
            delete theHandler;
            theHandler = nullptr;
        });
        return theHandler;
    }();
    return handler;
}

ProxyAuthHandler::ProxyAuthHandler()
    : _dialog(new ProxyAuthDialog)
    , _configFile(std::make_unique<ConfigFile>())
{
    _settings = std::make_unique<QSettings>(_configFile->configFile(), QSettings::IniFormat);
    _settings->beginGroup(QStringLiteral("Proxy"));
    _settings->beginGroup(QStringLiteral("Credentials"));
}

ProxyAuthHandler::~ProxyAuthHandler()
{
    delete _dialog.data();
}

void ProxyAuthHandler::handleProxyAuthenticationRequired(const QNetworkProxy &proxy,
                                                         QAuthenticator *authenticator)
{
    if (!_dialog)
        return;

    const auto *account = qobject_cast<Account *>(sender());
    const QString key = proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());

    // Another proxy: what is remembered belongs to the one before.
    if (key != _proxy) {
        _proxy = key;
        _username.clear();
        _password.clear();
        _blocked = false;
        _gaveCredentialsTo.clear();

        // A proxy the user configured has its login in the settings already.
        const int configuredType = _configFile->proxyType();
        if ((account
             && (account->networkProxySetting() == Account::AccountNetworkProxySetting::GlobalProxy
                 || account->proxyType() == QNetworkProxy::HttpProxy
                 || account->proxyType() == QNetworkProxy::Socks5Proxy))
            || configuredType == QNetworkProxy::HttpProxy
            || configuredType == QNetworkProxy::Socks5Proxy) {
            _blocked = true;
        }
    }
    if (_blocked)
        return;

    QPointer<QObject> sendingQnam;
    if (account)
        sendingQnam = account->sharedNetworkAccessManager().data();
    if (!sendingQnam)
        qCWarning(lcProxy) << "Could not get the sending QNAM for" << sender();

    qCInfo(lcProxy) << "Proxy auth required for" << key << proxy.type();

    // A second request from a manager that already got the credentials: they were refused.
    bool invalidated = false;
    if (!_waitingForDialog && !_waitingForKeychain
        && (!authenticator->user().isEmpty()
            || (sendingQnam && _gaveCredentialsTo.contains(sendingQnam)))) {
        qCInfo(lcProxy) << "invalidating old creds" << key;
        _username.clear();
        _password.clear();
        invalidated = true;
        _gaveCredentialsTo.clear();
    }

    if (_username.isEmpty() || _waitingForKeychain) {
        if (invalidated || !getCredsFromKeychain()) {
            if (getCredsFromDialog()) {
                storeCredsInKeychain();
            } else {
                // Not asked again for this proxy until another proxy comes.
                _blocked = true;
                return;
            }
        }
    }

    qCInfo(lcProxy) << "got creds for" << _proxy;
    authenticator->setUser(_username);
    authenticator->setPassword(_password);
    if (sendingQnam) {
        _gaveCredentialsTo.insert(sendingQnam);
        connect(sendingQnam, &QObject::destroyed, this, &ProxyAuthHandler::slotSenderDestroyed,
                Qt::UniqueConnection);
    }
}

void ProxyAuthHandler::slotSenderDestroyed(QObject *object)
{
    _gaveCredentialsTo.remove(object);
}

bool ProxyAuthHandler::getCredsFromDialog()
{
    // One dialog for every request that arrives while it is open.
    if (_waitingForDialog == 0) {
        _dialog->reset();
        _dialog->setProxyAddress(_proxy);
        _dialog->open();
    }

    if (_dialog) {
        QEventLoop waitLoop;
        connect(_dialog.data(), &QDialog::finished, &waitLoop, &QEventLoop::quit);
        ++_waitingForDialog;
        // Network traffic waits for the answer.
        waitLoop.exec(QEventLoop::ExcludeSocketNotifiers);
        --_waitingForDialog;
    }

    if (!_dialog || _dialog->result() != QDialog::Accepted)
        return false;

    qCInfo(lcProxy) << "got creds for" << _proxy << "from dialog";
    _username = _dialog->username();
    _password = _dialog->password();
    return true;
}

bool ProxyAuthHandler::getCredsFromKeychain()
{
    if (_waitingForDialog)
        return false;

    qCDebug(lcProxy) << "trying to load" << _proxy;

    if (!_waitingForKeychain) {
        _username = _settings->value(_proxy + QStringLiteral("/username")).toString();
        if (_username.isEmpty())
            return false;

        _readPasswordJob
            = std::make_unique<QKeychain::ReadPasswordJob>(Theme::instance()->appName());
        _readPasswordJob->setSettings(_settings.get());
        _readPasswordJob->setInsecureFallback(false);
        _readPasswordJob->setKey(_proxy + QStringLiteral("/password"));
        _readPasswordJob->setAutoDelete(false);
        _readPasswordJob->start();
    }

    if (_readPasswordJob) {
        QEventLoop waitLoop;
        connect(_readPasswordJob.get(), &QKeychain::Job::finished, &waitLoop, &QEventLoop::quit);
        ++_waitingForKeychain;
        waitLoop.exec();
        --_waitingForKeychain;
    }

    if (_readPasswordJob && _readPasswordJob->error() == QKeychain::NoError) {
        qCInfo(lcProxy) << "got creds for" << _proxy << "from keychain";
        _password = _readPasswordJob->textData();
        return true;
    }

    _username.clear();
    if (_readPasswordJob && _readPasswordJob->error() != QKeychain::EntryNotFound) {
        qCWarning(lcProxy) << "ReadPasswordJob failed with" << _readPasswordJob->errorString();
    }
    return false;
}

void ProxyAuthHandler::storeCredsInKeychain()
{
    if (_waitingForKeychain || _storingInKeychain)
        return;

    qCInfo(lcProxy) << "storing" << _proxy;

    _settings->setValue(_proxy + QStringLiteral("/username"), _username);
    _settings->sync();

    auto *job = new QKeychain::WritePasswordJob(Theme::instance()->appName(), this);
    job->setSettings(_settings.get());
    job->setInsecureFallback(false);
    job->setKey(_proxy + QStringLiteral("/password"));
    job->setTextData(_password);
    job->setAutoDelete(false);
    job->start();

    // Requests that arrive meanwhile take the login just given from memory: they must not
    // wait for a read that is not running.
    QEventLoop waitLoop;
    connect(job, &QKeychain::Job::finished, &waitLoop, &QEventLoop::quit);
    ++_storingInKeychain;
    waitLoop.exec();
    --_storingInKeychain;

    job->deleteLater();
    if (job->error() != QKeychain::NoError)
        qCWarning(lcProxy) << "WritePasswordJob failed with" << job->errorString();
}

} // namespace ZAV
