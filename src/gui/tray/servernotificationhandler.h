#pragma once

#include "tray/activity.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcServerNotification)

class AccountState;
class JsonApiJob;
class NotificationConfirmJob;

// One fetch of an account's pending server notifications, each turned into an activity row.
// Lives for that fetch only and deletes itself afterwards; the stored ETag of the last answer
// lives on the account state, so a fetch with nothing new costs one empty 304.
class ServerNotificationHandler : public QObject
{
    Q_OBJECT

public:
    // Calls younger than this many seconds still ring.
    static constexpr qint64 ringingCallSeconds = 120;

    explicit ServerNotificationHandler(AccountState *accountState, QObject *parent = nullptr);

    // True when the request went out. False when the account cannot be asked now; the handler
    // has then scheduled its own deletion and emits nothing.
    bool startFetchNotifications();

    // One action of a notification row (a button, or the dismissal) for the account, as a job
    // ready to go: connect its networkError and jobFinished, then start it. Null when it may
    // not be sent. Only the verbs "GET", "PUT", "POST"
    // and "DELETE" go out, and only to the account's own server: a notification may name any
    // link, and the request carries the account's credentials. The job carries the row's
    // activity, so that its answer finds the row again however the list changed meanwhile.
    static NotificationConfirmJob *sendNotificationRequest(const AccountPtr &account,
                                                           const QString &link,
                                                           const QByteArray &verb,
                                                           const Activity &activity);

signals:
    void newNotificationList(const ZAV::ActivityList &list);
    void newIncomingCallsList(const ZAV::ActivityList &list);
    void jobFinished();

public slots:
    void slotNotificationsReceived(const QJsonDocument &json, int statusCode);
    void slotEtagResponseHeaderReceived(const QByteArray &value, int statusCode);

private:
    // The account state a reply belongs to: the one the job carries, while it still exists.
    AccountState *accountStateOf(QObject *job) const;

    QPointer<JsonApiJob> _notificationJob;
    QPointer<AccountState> _accountState;
};

} // namespace ZAV
