#include "creds/abstractcredentials.h"

#include "asserts.h"

#include <QCoreApplication>

namespace ZAV {

Q_LOGGING_CATEGORY(lcCredentials, "brennicdrive.sync.credentials", QtInfoMsg)

AbstractCredentials::AbstractCredentials(QObject *parent)
    : QObject(parent)
{ }

void AbstractCredentials::setAccount(Account *account)
{
    ENFORCE(!_account, "should only setAccount once");
    _account = account;
}

bool AbstractCredentials::retryIfNeeded(AbstractNetworkJob *)
{
    return false;
}

QString AbstractCredentials::keychainKey(const QString &url, const QString &user,
                                         const QString &accountId)
{
    QString u(url);
    if (u.isEmpty()) {
        qCWarning(lcCredentials) << "Empty url in keyChain, error!";
        return {};
    }
    if (user.isEmpty()) {
        qCWarning(lcCredentials) << "Error: User is empty!";
        return {};
    }

    if (!u.endsWith(QLatin1Char('/')))
        u.append(QLatin1Char('/'));

    QString key = user + QLatin1Char(':') + u;
    if (!accountId.isEmpty())
        key += QLatin1Char(':') + accountId;

    // The configuration sets the brand's name as the application name.
    return QCoreApplication::applicationName() + QLatin1Char('_') + key;
}

} // namespace ZAV
