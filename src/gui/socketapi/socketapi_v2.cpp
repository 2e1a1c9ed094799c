// The JSON commands: the list of accounts and the upload of a local folder.
#include "socketapi/socketapi.h"

#include "accounts/accountmanager.h"
#include "socketapi/socketapijobv2.h"
#include "socketapi/socketuploadjob.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ZAV {

void SocketApi::command_V2_LIST_ACCOUNTS(const QSharedPointer<SocketApiJobV2> &job) const
{
    QJsonArray accounts;
    for (const AccountStatePtr &accountState : AccountManager::instance()->accounts()) {
        const AccountPtr account = accountState->account();
        accounts.append(QJsonObject{{QStringLiteral("id"), account->id()},
                                    {QStringLiteral("name"), account->displayName()}});
    }
    job->succeed({{QStringLiteral("accounts"), accounts}});
}

void SocketApi::command_V2_UPLOAD_FILES_FROM(const QSharedPointer<SocketApiJobV2> &job)
{
    auto *upload = new SocketUploadJob(job, this);
    upload->start();
}

} // namespace ZAV
