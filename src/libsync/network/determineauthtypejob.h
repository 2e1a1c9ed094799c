#pragma once

#include "account/account.h"
#include "tavrelsynclib.h"

#include <QObject>

namespace ZAV {

// Decides how an account must log in, from three unauthenticated probes run in parallel:
// a GET of the server URL, a PROPFIND of the WebDAV URL and the capabilities request.
// Deletes itself after reporting.
class TAVRELSYNC_EXPORT DetermineAuthTypeJob : public QObject
{
    Q_OBJECT

public:
    enum AuthType {
        NoAuthType,
        Basic,
        LoginFlowV2,
    };
    Q_ENUM(AuthType)

    explicit DetermineAuthTypeJob(AccountPtr account, QObject *parent = nullptr);

    void start();

signals:
    void authType(ZAV::DetermineAuthTypeJob::AuthType);

private:
    void checkAllDone();

    AccountPtr _account;
    AuthType _resultGet = NoAuthType;
    AuthType _resultPropfind = NoAuthType;
    AuthType _resultOldFlow = NoAuthType;
    bool _getDone = false;
    bool _propfindDone = false;
    bool _oldFlowDone = false;
};

} // namespace ZAV
