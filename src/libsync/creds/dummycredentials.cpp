#include "creds/dummycredentials.h"

#include "network/accessmanager.h"

namespace ZAV {

QString DummyCredentials::authType() const
{
    return QStringLiteral("dummy");
}

QString DummyCredentials::user() const
{
    return _user;
}

QString DummyCredentials::password() const
{
    // Nobody asks dummy credentials for a secret.
    return {};
}

QNetworkAccessManager *DummyCredentials::createQNAM() const
{
    return new AccessManager;
}

bool DummyCredentials::ready() const
{
    return true;
}

void DummyCredentials::fetchFromKeychain()
{
    _wasFetched = true;
    emit fetched();
}

void DummyCredentials::askFromUser()
{
    emit asked();
}

bool DummyCredentials::stillValid(QNetworkReply *)
{
    return true;
}

} // namespace ZAV
