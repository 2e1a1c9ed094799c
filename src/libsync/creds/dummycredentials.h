#pragma once

#include "creds/abstractcredentials.h"

namespace ZAV {

// Credentials that need nothing: always ready, never refused, nothing to store. Used where
// the server needs no login and where a stored authentication type is unknown.
class TAVRELSYNC_EXPORT DummyCredentials : public AbstractCredentials
{
    Q_OBJECT

public:
    using AbstractCredentials::AbstractCredentials;

    QString authType() const override;
    QString user() const override;
    QString password() const override;
    QNetworkAccessManager *createQNAM() const override;
    bool ready() const override;
    void fetchFromKeychain() override;
    void askFromUser() override;
    bool stillValid(QNetworkReply *reply) override;
    void persist() override { }
    void invalidateToken() override { }
    void forgetSensitiveData() override { }

    QString _user;
    QString _password;
};

} // namespace ZAV
