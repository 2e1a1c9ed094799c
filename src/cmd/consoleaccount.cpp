#include "consoleaccount.h"

#include "consolelog.h"
#include "consoleprompt.h"
#include "httpcredentialstext.h"
#include "netrcparser.h"
#include "simplesslerrorhandler.h"

#include <QNetworkProxyFactory>

#include <cstdio>

namespace ZAV {

QUrl consoleServerUrl(const QString &text)
{
    QString address = text;
    if (address.endsWith(QLatin1Char('/')) || address.endsWith(QLatin1Char('\\')))
        address.chop(1);
    return QUrl::fromUserInput(address);
}

bool namesWebDavPath(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    return path.contains(QLatin1String("/webdav"), Qt::CaseInsensitive)
        || path.contains(QLatin1String("/dav"), Qt::CaseInsensitive);
}

QUrl withConsoleScheme(QUrl url)
{
    QString scheme = url.scheme();
    scheme.replace(QLatin1String("tessel"), QLatin1String("http"));
    url.setScheme(scheme);
    return url;
}

std::optional<QNetworkProxy> parseConsoleProxy(const QString &value)
{
    const QStringList parts = value.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    QString host = parts.at(1);
    if (host.startsWith(QLatin1String("//")))
        host.remove(0, 2);
    const auto port = quint16(parts.at(2).toInt(nullptr, 10));
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, port, QString(), QString());
}

ConsoleLogin resolveConsoleLogin(const QUrl &url, const ConsoleOptions &options,
                                 const QString &netrcFileName)
{
    ConsoleLogin login{url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded)};
    if (!options.user.isEmpty())
        login.user = options.user;
    if (!options.password.isEmpty())
        login.password = options.password;

    if (options.useNetrc) {
        NetrcParser netrc(netrcFileName);
        if (netrc.parse()) {
            // The file decides, even when it has nothing for this host.
            const NetrcParser::LoginPair pair = netrc.loginForHost(url.host(QUrl::FullyDecoded));
            login.user = pair.first;
            login.password = pair.second;
        }
    }

    if (options.interactive) {
        if (login.user.isEmpty())
            login.user = promptUserName();
        if (login.password.isEmpty())
            login.password = promptPassword(login.user);
    }
    return login;
}

QByteArray webDavUrlRefusalText()
{
    return "Error! Please specify only the base URL of your host with username and password. "
           "Example:\n"
           "https://username:password@cloud.example.com\n";
}

ConsoleAccount setUpConsoleAccount(const ConsoleOptions &options)
{
    ConsoleAccount result;
    result.account = Account::create();
    if (!result.account)
        consoleFatal(QStringLiteral("Could not initialize account!"));

    QUrl url = consoleServerUrl(options.serverUrl);
    if (namesWebDavPath(url)) {
        qCWarning(lcCmd) << "Dav or webdav in server URL.";
        const QByteArray text = webDavUrlRefusalText();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fflush(stderr);
        result.status = ConsoleAccount::WebDavUrlRefused;
        return result;
    }

    const ConsoleLogin login = resolveConsoleLogin(url, options);
    url = withConsoleScheme(url);
    // User name and password reach the server through the credentials only.
    result.url = url;
    result.url.setUserInfo(QString());
    result.user = login.user;

    if (options.proxy) {
        const std::optional<QNetworkProxy> proxy = parseConsoleProxy(*options.proxy);
        if (!proxy) {
            consoleFatal(QStringLiteral("Could not read httpproxy. The proxy should have the "
                                        "format \"http://hostname:port\"."));
        }
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(*proxy);
    }

    auto *sslErrorHandler = new SimpleSslErrorHandler;
    auto *credentials = new HttpCredentialsText(login.user, login.password);
    result.account->setCredentials(credentials);
    if (options.trustSsl)
        credentials->setSslTrusted(true);
    result.account->setUrl(result.url);
    result.account->setSslErrorHandler(sslErrorHandler);
    result.account->setTrustCertificates(options.trustSsl);
    return result;
}

} // namespace ZAV
