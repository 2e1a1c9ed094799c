/*
 * Builds client accounts for a test server that runs inside the test process. The constructor
 * chains the parts: the server is given the handler, and the account takes the server's URL and
 * the login of the handler's first user. One helper makes the accounts here, so they differ only
 * in URL, user and password. takeServerState() must come after construction and before the
 * requests a test wants to look at, because it empties the request log.
 */
#include "loopbackaccount.h"

#include "accountservices.h"
#include "creds/httpcredentials.h"
#include "userstatusconnector.h"

#include <QEventLoop>
#include <QTimer>

#include <QTcpServer>

namespace {

// Password credentials that never need to ask anybody.
class TestCredentials : public ZAV::HttpCredentials
{
public:
    using HttpCredentials::HttpCredentials;
    void askFromUser() override { emit asked(); }
};

ZAV::AccountPtr makeAccount(const QUrl &url, const QString &user, const QString &password)
{
    auto account = ZAV::Account::create();
    account->setUrl(url);
    account->setDavUser(user);
    account->setCredentials(new TestCredentials(user, password));
    return account;
}

} // namespace

LoopbackAccount::LoopbackAccount(const std::optional<QSslConfiguration> &serverTls)
    : _handler(std::make_unique<FakeServer::FakeServerHandler>())
    , _server(std::make_unique<FakeServer::FakeHttpServer>(_handler.get()))
{
    // Set before listen(), so that no connection is accepted without it.
    if (serverTls)
        _server->setSslConfiguration(*serverTls);
    // qFatal ends the process, so the code below can count on a listening server with a usable
    // URL.
    if (!_server->listen())
        qFatal("The test server cannot listen: %s", qPrintable(_server->errorString()));
    const auto &user = _handler->users().constFirst();
    _account = makeAccount(_server->url(), user.login, user.password);
}

LoopbackAccount::~LoopbackAccount() = default;

void LoopbackAccount::takeServerState()
{
    _account->setServerVersion(_handler->serverVersion());
    _account->setCapabilities(_handler->capabilities().toVariantMap());
    // Reads back the capabilities set just above, so it depends on that order. Without user status
    // support there is no wait.
    if (_account->capabilities().userStatus()) {
        if (auto connector = ZAV::AccountServices::of(_account.data())->userStatusConnector()) {
            QEventLoop loop;
            // Whichever comes first ends the wait: the new status, an error, or five seconds, so a
            // missing answer delays a test but does not hang it.
            QObject::connect(_account.data(), &ZAV::Account::userStatusChanged, &loop,
                             &QEventLoop::quit);
            QObject::connect(connector.get(), &ZAV::UserStatusConnector::error, &loop,
                             &QEventLoop::quit);
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    _handler->clearRequestLog();
}

ZAV::AccountPtr LoopbackAccount::accountFor(const QString &user, const QString &password) const
{
    return makeAccount(_server->url(), user, password);
}

ZAV::AccountPtr LoopbackAccount::unreachableAccount()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // Listening without a port number lets the system pick a free one. It must be read before
    // close(), as a server that does not listen reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    return makeAccount(url, QStringLiteral("admin"), QStringLiteral("admin"));
}
