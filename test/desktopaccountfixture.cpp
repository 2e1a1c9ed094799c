/*
 * Sets up a listening test server with one app password, and makes accounts that point at it. Each
 * account made is also noted in a list shared by all servers in the program, whether it gets
 * registered or not. At the end, removeAllAccounts() takes the registered ones out of the manager,
 * and waitForAccountsMadeToGo() then polls the list until the last reference to each account is
 * dropped.
 */
#include "desktopaccountfixture.h"

#include "accountmanager.h"
#include "creds/webflowcredentials.h"

#include <QDeadlineTimer>
#include <QList>
#include <QTest>
#include <QWeakPointer>

namespace {
// Weak pointers, so that the list sees when an account is gone without keeping it alive itself.
QList<QWeakPointer<ZAV::Account>> &accountsMade()
{
    static QList<QWeakPointer<ZAV::Account>> accounts;
    return accounts;
}
} // namespace

DesktopAccountServer::DesktopAccountServer(const std::optional<QSslConfiguration> &tls)
    : _handler(std::make_unique<FakeServer::FakeServerHandler>())
    , _server(std::make_unique<FakeServer::FakeHttpServer>(_handler.get()))
{
    if (tls)
        _server->setSslConfiguration(*tls);
    if (!_server->listen())
        qFatal("The test server cannot listen: %s", qPrintable(_server->errorString()));
    _appPassword = _handler->addAppPassword(login());
}

DesktopAccountServer::~DesktopAccountServer() = default;

ZAV::AccountPtr DesktopAccountServer::makeAccount(const QString &password) const
{
    ZAV::AccountPtr account = ZAV::AccountManager::createAccount();
    accountsMade().append(account.toWeakRef());
    account->setUrl(url());
    account->setDavUser(login());
    account->setCredentials(
        new ZAV::WebFlowCredentials(login(), password.isEmpty() ? _appPassword : password));
    return account;
}

ZAV::AccountStatePtr DesktopAccountServer::addAccount(const QString &password,
                                                      const QString &accountId) const
{
    const ZAV::AccountPtr account = makeAccount(password);
    // The id has to be set before the account is registered, since the manager is handed the
    // account as it is here.
    if (!accountId.isEmpty())
        account->setId(accountId);
    return ZAV::AccountManager::instance()->addAccount(account);
}

bool waitForState(const ZAV::AccountStatePtr &accountState, ZAV::AccountState::State state,
                  int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (accountState->state() != state && !deadline.hasExpired())
        QTest::qWait(10);
    // The state is read once more, so one reached during the last wait still counts when the
    // deadline has passed.
    return accountState->state() == state;
}

void removeAllAccounts()
{
    auto *manager = ZAV::AccountManager::instance();
    // Loops over its own copy of the list, which stays valid while the manager deletes accounts.
    const auto accounts = manager->accounts();
    for (const auto &accountState : accounts)
        manager->deleteAccount(accountState.data());
}

void waitForAccountsMadeToGo(int timeoutMs)
{
    auto &accounts = accountsMade();
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Drops the entries whose account is destroyed; what remains is still held somewhere.
        accounts.removeIf(
            [](const QWeakPointer<ZAV::Account> &account) { return account.isNull(); });
        if (accounts.isEmpty() || deadline.hasExpired())
            break;
        QTest::qWait(10);
    }
    if (!accounts.isEmpty())
        qWarning("%lld accounts are still held at the end of the tests", qint64(accounts.size()));
}
