#include "tray/servernotificationhandler.h"

#include "account/capabilities.h"
#include "accounts/accountstate.h"
#include "accounts/ocsconstants.h"
#include "creds/abstractcredentials.h"
#include "network/jsonapijob.h"
#include "tray/accounturl.h"
#include "tray/notificationconfirmjob.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ZAV {

Q_LOGGING_CATEGORY(lcServerNotification, "brennicdrive.gui.servernotification", QtInfoMsg)

namespace {

const char accountStateProperty[] = "tl_account_state";

// The chat side of a chat, call or room notification: the room and message to answer, the
// caller's picture, and the reply action. A ringing call goes to the calls list before the
// reply action is added, as the call notice offers its own buttons.
void addTalkData(Activity &activity, const QJsonObject &json, const AccountPtr &account,
                 ActivityList &calls)
{
    const QStringList objectId
        = json.value(QLatin1String("object_id")).toString().split(QLatin1Char('/'));

    ActivityLink reply;
    reply.label = QObject::tr("Reply");
    reply.verb = QByteArrayLiteral("REPLY");
    reply.primary = true;

    activity.talkNotificationData.conversationToken = objectId.first();
    if (activity.objectType == QLatin1String("chat") && objectId.size() >= 2) {
        activity.talkNotificationData.messageId = objectId.last();
    } else {
        qCInfo(lcServerNotification)
            << "Replying directly to Talk conversation"
            << activity.talkNotificationData.conversationToken
            << "will not be possible because the notification doesn't contain the message ID.";
    }

    if (activity.subjectRichParameters.contains(QStringLiteral("user"))) {
        if (activity.objectType == QLatin1String("call"))
            reply.primary = false;
        const auto user = activity.subjectRichParameters.value(QStringLiteral("user"))
                              .value<RichSubjectParameter>();
        activity.talkNotificationData.userAvatar = account->url().toString()
            + QStringLiteral("/index.php/avatar/") + user.id + QStringLiteral("/128");
    }

    // A date in the future counts as ringing too.
    if (activity.objectType == QLatin1String("call")
        && activity.dateTime.secsTo(QDateTime::currentDateTimeUtc())
            < ServerNotificationHandler::ringingCallSeconds)
        calls.append(activity);

    if (reply.primary)
        activity.links.prepend(reply);
    else
        activity.links.append(reply);
}

} // namespace

ServerNotificationHandler::ServerNotificationHandler(AccountState *accountState, QObject *parent)
    : QObject(parent)
    , _accountState(accountState)
{ }

AccountState *ServerNotificationHandler::accountStateOf(QObject *job) const
{
    if (!_accountState)
        return nullptr;
    const QVariant carried = job ? job->property(accountStateProperty) : QVariant();
    return carried.isValid() ? carried.value<AccountState *>() : _accountState.data();
}

bool ServerNotificationHandler::startFetchNotifications()
{
    const AccountPtr account = _accountState ? _accountState->account() : AccountPtr();
    if (!account || !_accountState->isConnected() || !account->credentials()
        || !account->credentials()->ready()) {
        deleteLater();
        return false;
    }
    const Capabilities &capabilities = account->capabilities();
    if (capabilities.isValid() && !capabilities.notificationsAvailable()) {
        qCInfo(lcServerNotification)
            << "Account" << account->displayName() << "does not have notifications enabled.";
        deleteLater();
        return false;
    }

    _notificationJob = new JsonApiJob(account, notificationsPath, this);
    connect(_notificationJob, &JsonApiJob::jsonReceived, this,
            &ServerNotificationHandler::slotNotificationsReceived);
    connect(_notificationJob, &JsonApiJob::etagResponseHeaderReceived, this,
            &ServerNotificationHandler::slotEtagResponseHeaderReceived);
    _notificationJob->setProperty(accountStateProperty, QVariant::fromValue(_accountState.data()));
    _notificationJob->addRawHeader(QByteArrayLiteral("If-None-Match"),
                                   _accountState->notificationsEtagResponseHeader());
    _notificationJob->start();
    return true;
}

void ServerNotificationHandler::slotEtagResponseHeaderReceived(const QByteArray &value,
                                                               int statusCode)
{
    if (statusCode != 200)
        return;
    AccountState *accountState = accountStateOf(sender());
    if (!accountState)
        return;
    qCInfo(lcServerNotification) << "New Notification ETag Response Header received " << value;
    accountState->setNotificationsEtagResponseHeader(value);
}

void ServerNotificationHandler::slotNotificationsReceived(const QJsonDocument &json, int statusCode)
{
    if (statusCode == 304) {
        qCInfo(lcServerNotification)
            << "Status code " << statusCode << " Not Modified - No new notifications.";
        deleteLater();
        emit jobFinished();
        return;
    }
    if (statusCode != 200) {
        qCWarning(lcServerNotification) << "Notifications failed with status code " << statusCode;
        deleteLater();
        emit jobFinished();
        return;
    }

    // Every 200 answer is read: the server answers 304 itself when nothing changed, and one
    // that sends no ETag would otherwise never show a notification.
    AccountState *accountState = accountStateOf(sender());
    const AccountPtr account = accountState ? accountState->account() : AccountPtr();
    const QJsonArray notifies = json.object()
                                    .value(QLatin1String("ocs"))
                                    .toObject()
                                    .value(QLatin1String("data"))
                                    .toArray();

    ActivityList list;
    ActivityList calls;
    for (const QJsonValue &element : notifies) {
        const QJsonObject json = element.toObject();
        Activity activity = Activity::fromServerJson(json, account);
        activity.type = Activity::NotificationType;
        activity.id = json.value(QLatin1String("notification_id")).toInt();

        if (json.contains(QLatin1String("subjectRichParameters"))) {
            const QJsonObject parameters
                = json.value(QLatin1String("subjectRichParameters")).toObject();
            for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
                const QJsonObject value = it.value().toObject();
                RichSubjectParameter parameter;
                parameter.type = value.value(QLatin1String("type")).toString();
                parameter.id = value.value(QLatin1String("id")).toString();
                parameter.name = value.value(QLatin1String("name")).toString();
                activity.subjectRichParameters.insert(it.key(), QVariant::fromValue(parameter));
            }
        }

        if (json.contains(QLatin1String("shouldNotify"))) {
            const QJsonValue shouldNotify = json.value(QLatin1String("shouldNotify"));
            activity.shouldNotify = shouldNotify.isBool() ? shouldNotify.toBool() : true;
        }

        if (account
            && (activity.objectType == QLatin1String("chat")
                || activity.objectType == QLatin1String("call")
                || activity.objectType == QLatin1String("room")))
            addTalkData(activity, json, account, calls);

        // The reader has already completed a link without host or port from the account.
        list.append(activity);
    }

    emit newNotificationList(list);
    emit newIncomingCallsList(calls);
    emit jobFinished();
    deleteLater();
}

NotificationConfirmJob *
ServerNotificationHandler::sendNotificationRequest(const AccountPtr &account, const QString &link,
                                                   const QByteArray &verb, const Activity &activity)
{
    qCInfo(lcServerNotification) << "Server Notification Request " << verb << link << "on account"
                                 << (account ? account->displayName() : QString());
    static const QList<QByteArray> verbs{"GET", "PUT", "POST", "DELETE"};
    if (!verbs.contains(verb)) {
        qCWarning(lcServerNotification) << "Notification Links: Invalid verb:" << verb;
        return nullptr;
    }
    if (!account)
        return nullptr;
    const QUrl url(link);
    if (!url.isValid() || !urlIsOnAccountServer(url, account->url())) {
        qCWarning(lcServerNotification)
            << "Notification Links: refusing a request off the account's server:" << url
            << "is not below" << account->url();
        return nullptr;
    }

    auto *job = new NotificationConfirmJob(account);
    job->setTarget(url, verb);
    job->setActivity(activity);
    return job;
}

} // namespace ZAV
