#pragma once

#include "network/abstractnetworkjob.h"
#include "tray/activity.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QUrl>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcNotifications)

// One action of a server notification: the absolute URL with its HTTP verb, as the server
// lists it. Reports the whole answer and the OCS status code found in its XML (0 without one).
class NotificationConfirmJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit NotificationConfirmJob(const AccountPtr &account);

    void setTarget(const QUrl &link, const QByteArray &verb);
    QUrl link() const { return _link; }
    QByteArray verb() const { return _verb; }

    // The row the action belongs to; its identity (kind, id, account name) finds the row again
    // when the answer comes.
    void setActivity(const Activity &activity) { _activity = activity; }
    Activity activity() const { return _activity; }

    // Whether an OCS status code of the answer means the action was done.
    static bool isSuccess(int replyCode)
    {
        return replyCode == 100 || replyCode == 200 || replyCode == 202;
    }

    // An invalid link sends nothing and reports nothing; the job then deletes itself. A link
    // off the account's server sends nothing and reports an empty answer with code 0.
    void start() override;

signals:
    void jobFinished(const QString &reply, int replyCode);

protected:
    bool finished() override;

private:
    QUrl _link;
    QByteArray _verb;
    Activity _activity;
};

} // namespace ZAV
