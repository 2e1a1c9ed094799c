#include "inprocesscredentials.h"

#include "cookiejar.h"
#include "fakeaccessmanager.h"

#include <QNetworkRequest>

using namespace FakeServer;

namespace {

// The in-process server with the user's login on every request.
class AuthorizingAccessManager : public FakeAccessManager
{
public:
    AuthorizingAccessManager(FakeServerHandler *handler, const QByteArray &authorization)
        : FakeAccessManager(handler)
        , _authorization(authorization)
    { }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        QNetworkRequest authorized = request;
        authorized.setRawHeader("Authorization", _authorization);
        return FakeAccessManager::createRequest(operation, authorized, outgoingData);
    }

private:
    QByteArray _authorization;
};

} // namespace

InProcessCredentials::InProcessCredentials(FakeServerHandler *handler, const QString &user,
                                           const QString &password)
    : _handler(handler)
    , _authorization("Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64())
{
    _user = user;
    _password = password;
}

QNetworkAccessManager *InProcessCredentials::createQNAM() const
{
    auto *manager = new AuthorizingAccessManager(_handler, _authorization);
    manager->setCookieJar(new ZAV::CookieJar);
    return manager;
}
