#include "ocs/ocsuserstatusconnector.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "network/jsonapijob.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace ZAV {

Q_LOGGING_CATEGORY(lcOcsUserStatusConnector, "brennicdrive.gui.ocsuserstatusconnector", QtInfoMsg)

namespace {

const QString baseUrl = QStringLiteral("/ocs/v2.php/apps/user_status/api/v1");
const QString userStatusBaseUrl = baseUrl + QStringLiteral("/user_status");

// The words of the API for the states, in the order of the enumeration.
QString statusWord(UserStatus::OnlineStatus state)
{
    switch (state) {
    case UserStatus::OnlineStatus::Online:
        break;
    case UserStatus::OnlineStatus::DoNotDisturb:
        return QStringLiteral("dnd");
    case UserStatus::OnlineStatus::Away:
        return QStringLiteral("away");
    case UserStatus::OnlineStatus::Offline:
        return QStringLiteral("offline");
    case UserStatus::OnlineStatus::Invisible:
        return QStringLiteral("invisible");
    }
    return QStringLiteral("online");
}

UserStatus::OnlineStatus stateOfWord(const QString &word)
{
    const QString lower = word.toLower();
    if (lower == QLatin1String("dnd"))
        return UserStatus::OnlineStatus::DoNotDisturb;
    if (lower == QLatin1String("away"))
        return UserStatus::OnlineStatus::Away;
    if (lower == QLatin1String("offline"))
        return UserStatus::OnlineStatus::Offline;
    if (lower == QLatin1String("invisible"))
        return UserStatus::OnlineStatus::Invisible;
    return UserStatus::OnlineStatus::Online;
}

QJsonObject ocsData(const QJsonDocument &json)
{
    return json.object().value(QStringLiteral("ocs")).toObject();
}

UserStatus jsonToUserStatus(const QJsonDocument &json)
{
    const QJsonValue dataValue = ocsData(json).value(QStringLiteral("data"));
    const QJsonObject data = dataValue.isObject()
        ? dataValue.toObject()
        : QJsonObject{{QStringLiteral("status"), QStringLiteral("online")},
                      {QStringLiteral("message"), QString()},
                      {QStringLiteral("icon"), QString()},
                      {QStringLiteral("messageIsPredefined"), false}};

    Optional<ClearAt> clearAt;
    const QJsonValue clearAtValue = data.value(QStringLiteral("clearAt"));
    if (data.contains(QStringLiteral("clearAt")) && !clearAtValue.isNull()) {
        ClearAt timestamp;
        timestamp.kind = ClearAtKind::Timestamp;
        // 64 bits, so that times after January 2038 survive.
        timestamp.timestamp = quint64(qMax<qint64>(0, clearAtValue.toInteger()));
        clearAt = timestamp;
    }

    return UserStatus(data.value(QStringLiteral("messageId")).toString(),
                      data.value(QStringLiteral("message")).toString().trimmed(),
                      data.value(QStringLiteral("icon")).toString().trimmed(),
                      stateOfWord(data.value(QStringLiteral("status")).toString()),
                      data.value(QStringLiteral("messageIsPredefined")).toBool(), clearAt);
}

Optional<ClearAt> jsonToClearAt(const QJsonObject &jsonObject)
{
    const QJsonValue value = jsonObject.value(QStringLiteral("clearAt"));
    if (!value.isObject())
        return {};
    const QJsonObject clearAtObject = value.toObject();
    const QString type
        = clearAtObject.value(QStringLiteral("type")).toString(QStringLiteral("period"));
    ClearAt clearAt;
    if (type == QLatin1String("period")) {
        clearAt.kind = ClearAtKind::Period;
        clearAt.period = clearAtObject.value(QStringLiteral("time")).toInt(0);
    } else if (type == QLatin1String("end-of")) {
        clearAt.kind = ClearAtKind::EndOf;
        clearAt.endOf = clearAtObject.value(QStringLiteral("time")).toString(QStringLiteral("day"));
    } else {
        qCWarning(lcOcsUserStatusConnector) << "Can not handle clear type value" << type;
    }
    return clearAt;
}

UserStatus jsonToPredefinedStatus(const QJsonObject &jsonObject)
{
    return UserStatus(
        jsonObject.value(QStringLiteral("id")).toString(QStringLiteral("no-id")),
        jsonObject.value(QStringLiteral("message")).toString(QStringLiteral("No message")),
        jsonObject.value(QStringLiteral("icon")).toString(QStringLiteral("no-icon")),
        UserStatus::OnlineStatus::Online, true, jsonToClearAt(jsonObject));
}

QJsonValue clearAtToJson(const Optional<ClearAt> &clearAt)
{
    if (!clearAt)
        return QJsonValue::Null;
    return QJsonValue(
        OcsUserStatusConnector::clearAtToTimestamp(*clearAt, QDateTime::currentDateTime()));
}

} // namespace

OcsUserStatusConnector::OcsUserStatusConnector(AccountPtr account, QObject *parent)
    : UserStatusConnector(parent)
    , _account(account)
{
    _userStatusSupported = account->capabilities().userStatus();
    _userStatusEmojisSupported = account->capabilities().userStatusSupportsEmoji();
}

OcsUserStatusConnector::~OcsUserStatusConnector() = default;

qint64 OcsUserStatusConnector::clearAtEndOfToTimestamp(const QString &endOf, const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    if (endOf == QLatin1String("day"))
        return local.date().addDays(1).startOfDay().toSecsSinceEpoch();
    if (endOf == QLatin1String("week")) {
        // Monday is day 1: the next Monday, a full week ahead on a Monday.
        const int daysToMonday = 8 - local.date().dayOfWeek();
        return local.date().addDays(daysToMonday).startOfDay().toSecsSinceEpoch();
    }
    qCWarning(lcOcsUserStatusConnector) << "Can not handle clear at endof day type" << endOf;
    return local.toSecsSinceEpoch();
}

qint64 OcsUserStatusConnector::clearAtToTimestamp(const ClearAt &clearAt, const QDateTime &now)
{
    switch (clearAt.kind) {
    case ClearAtKind::Period:
        return now.addSecs(clearAt.period).toSecsSinceEpoch();
    case ClearAtKind::EndOf:
        return clearAtEndOfToTimestamp(clearAt.endOf, now);
    case ClearAtKind::Timestamp:
        return qint64(clearAt.timestamp);
    }
    return now.toSecsSinceEpoch();
}

void OcsUserStatusConnector::logResponse(const QString &message, const QJsonDocument &json,
                                         int statusCode) const
{
    qCDebug(lcOcsUserStatusConnector)
        << "Response from:" << message << "Status:" << statusCode << "Json:" << json;
}

void OcsUserStatusConnector::fetchUserStatus()
{
    qCDebug(lcOcsUserStatusConnector) << "Try to fetch user status";

    if (!_userStatusSupported) {
        qCDebug(lcOcsUserStatusConnector) << "User status not supported";
        emit error(Error::UserStatusNotSupported);
        return;
    }
    startFetchUserStatusJob();
}

void OcsUserStatusConnector::startFetchUserStatusJob()
{
    // The account owns this connector: hold it weakly and give up once it is gone.
    const AccountPtr account = _account.toStrongRef();
    if (!account)
        return;
    if (_getUserStatusJob) {
        qCDebug(lcOcsUserStatusConnector) << "Get user status job is already running.";
        return;
    }
    _getUserStatusJob = new JsonApiJob(account, userStatusBaseUrl, this);
    connect(_getUserStatusJob, &JsonApiJob::jsonReceived, this,
            &OcsUserStatusConnector::onUserStatusFetched);
    _getUserStatusJob->start();
    _getUserStatusJob->holdAccountWeakly();
}

void OcsUserStatusConnector::onUserStatusFetched(const QJsonDocument &json, int statusCode)
{
    logResponse(QStringLiteral("user status fetched"), json, statusCode);

    if (statusCode != 200) {
        qCInfo(lcOcsUserStatusConnector)
            << "Slot fetch UserStatus finished with status code" << statusCode;
        emit error(Error::CouldNotFetchUserStatus);
        return;
    }

    const auto oldState = _userStatus.state();
    _userStatus = jsonToUserStatus(json);
    emit userStatusFetched(_userStatus);
    if (oldState != _userStatus.state())
        emit serverUserStatusChanged();
}

void OcsUserStatusConnector::fetchPredefinedStatuses()
{
    if (!_userStatusSupported) {
        emit error(Error::UserStatusNotSupported);
        return;
    }
    startFetchPredefinedStatuses();
}

void OcsUserStatusConnector::startFetchPredefinedStatuses()
{
    // The account owns this connector: hold it weakly and give up once it is gone.
    const AccountPtr account = _account.toStrongRef();
    if (!account)
        return;
    if (_getPredefinedStatusesJob) {
        qCDebug(lcOcsUserStatusConnector) << "Get predefined statuses job is already running";
        return;
    }
    _getPredefinedStatusesJob
        = new JsonApiJob(account, baseUrl + QStringLiteral("/predefined_statuses"), this);
    connect(_getPredefinedStatusesJob, &JsonApiJob::jsonReceived, this,
            &OcsUserStatusConnector::onPredefinedStatusesFetched);
    _getPredefinedStatusesJob->start();
    _getPredefinedStatusesJob->holdAccountWeakly();
}

void OcsUserStatusConnector::onPredefinedStatusesFetched(const QJsonDocument &json, int statusCode)
{
    logResponse(QStringLiteral("predefined statuses"), json, statusCode);

    if (statusCode != 200) {
        qCInfo(lcOcsUserStatusConnector)
            << "Slot predefined user statuses finished with status code" << statusCode;
        emit error(Error::CouldNotFetchPredefinedUserStatuses);
        return;
    }

    const QJsonValue data = ocsData(json).value(QStringLiteral("data"));
    if (!data.isArray())
        return;
    QList<UserStatus> statuses;
    const QJsonArray array = data.toArray();
    for (const auto &element : array) {
        if (element.isObject())
            statuses.append(jsonToPredefinedStatus(element.toObject()));
    }
    emit predefinedStatusesFetched(statuses);
}

void OcsUserStatusConnector::setUserStatus(const UserStatus &userStatus)
{
    if (!_userStatusSupported) {
        emit error(Error::UserStatusNotSupported);
        return;
    }

    if (_setOnlineStatusJob || _setMessageJob) {
        qCDebug(lcOcsUserStatusConnector)
            << "Set online status job or set message job are already running.";
        return;
    }

    if (_userStatus.state() != userStatus.state())
        setUserStatusOnlineStatus(userStatus.state());
    setUserStatusMessage(userStatus);
}

void OcsUserStatusConnector::setUserStatusOnlineStatus(UserStatus::OnlineStatus onlineStatus)
{
    // The account owns this connector: hold it weakly and give up once it is gone.
    const AccountPtr account = _account.toStrongRef();
    if (!account)
        return;
    _setOnlineStatusJob
        = new JsonApiJob(account, userStatusBaseUrl + QStringLiteral("/status"), this);
    _setOnlineStatusJob->setVerb(SimpleApiJob::Verb::Put);
    _setOnlineStatusJob->setBody(
        QJsonDocument(QJsonObject{{QStringLiteral("statusType"), statusWord(onlineStatus)}}));
    connect(_setOnlineStatusJob, &JsonApiJob::jsonReceived, this,
            &OcsUserStatusConnector::onUserStatusOnlineStatusSet);
    _setOnlineStatusJob->start();
    _setOnlineStatusJob->holdAccountWeakly();
}

void OcsUserStatusConnector::setUserStatusMessage(const UserStatus &userStatus)
{
    if (userStatus.messagePredefined())
        setUserStatusMessagePredefined(userStatus);
    else
        setUserStatusMessageCustom(userStatus);
}

void OcsUserStatusConnector::setUserStatusMessagePredefined(const UserStatus &userStatus)
{
    // The account owns this connector: hold it weakly and give up once it is gone.
    const AccountPtr account = _account.toStrongRef();
    if (!account)
        return;
    if (!userStatus.messagePredefined())
        return;

    _setMessageJob
        = new JsonApiJob(account, userStatusBaseUrl + QStringLiteral("/message/predefined"), this);
    _setMessageJob->setVerb(SimpleApiJob::Verb::Put);
    _setMessageJob->setBody(QJsonDocument(
        QJsonObject{{QStringLiteral("messageId"), userStatus.id()},
                    {QStringLiteral("clearAt"), clearAtToJson(userStatus.clearAt())}}));
    connect(_setMessageJob, &JsonApiJob::jsonReceived, this,
            &OcsUserStatusConnector::onUserStatusMessageSet);
    _setMessageJob->start();
    _setMessageJob->holdAccountWeakly();
}

void OcsUserStatusConnector::setUserStatusMessageCustom(const UserStatus &userStatus)
{
    // The account owns this connector: hold it weakly and give up once it is gone.
    const AccountPtr account = _account.toStrongRef();
    if (!account)
        return;
    if (userStatus.messagePredefined())
        return;

    if (!_userStatusEmojisSupported) {
        emit error(Error::EmojisNotSupported);
        return;
    }

    _setMessageJob
        = new JsonApiJob(account, userStatusBaseUrl + QStringLiteral("/message/custom"), this);
    _setMessageJob->setVerb(SimpleApiJob::Verb::Put);
    _setMessageJob->setBody(QJsonDocument(
        QJsonObject{{QStringLiteral("statusIcon"), userStatus.icon()},
                    {QStringLiteral("message"), userStatus.message()},
                    {QStringLiteral("clearAt"), clearAtToJson(userStatus.clearAt())}}));
    connect(_setMessageJob, &JsonApiJob::jsonReceived, this,
            &OcsUserStatusConnector::onUserStatusMessageSet);
    _setMessageJob->start();
    _setMessageJob->holdAccountWeakly();
}

void OcsUserStatusConnector::onUserStatusOnlineStatusSet(const QJsonDocument &json, int statusCode)
{
    logResponse(QStringLiteral("Online status set"), json, statusCode);

    if (statusCode != 200) {
        emit error(Error::CouldNotSetUserStatus);
        return;
    }

    const auto oldState = _userStatus.state();
    _userStatus.setState(jsonToUserStatus(json).state());
    emit userStatusSet();
    if (oldState != _userStatus.state())
        emit serverUserStatusChanged();
}

void OcsUserStatusConnector::onUserStatusMessageSet(const QJsonDocument &json, int statusCode)
{
    logResponse(QStringLiteral("Message set"), json, statusCode);

    if (statusCode != 200) {
        emit error(Error::CouldNotSetUserStatus);
        return;
    }

    // The server's word on the new message, for the cache and the listeners.
    fetchUserStatus();
    emit userStatusSet();
}

void OcsUserStatusConnector::clearMessage()
{
    // The account owns this connector: hold it weakly and give up once it is gone.
    const AccountPtr account = _account.toStrongRef();
    if (!account)
        return;
    // Without a parent: a clear goes through even when the connector goes first.
    _clearMessageJob = new JsonApiJob(account, userStatusBaseUrl + QStringLiteral("/message"));
    _clearMessageJob->setVerb(SimpleApiJob::Verb::Delete);
    connect(_clearMessageJob, &JsonApiJob::jsonReceived, this,
            &OcsUserStatusConnector::onMessageCleared);
    _clearMessageJob->start();
    _clearMessageJob->holdAccountWeakly();
}

void OcsUserStatusConnector::onMessageCleared(const QJsonDocument &json, int statusCode)
{
    logResponse(QStringLiteral("Message cleared"), json, statusCode);

    if (statusCode != 200) {
        emit error(Error::CouldNotClearMessage);
        return;
    }

    UserStatus cleared;
    cleared.setState(_userStatus.state());
    _userStatus = cleared;
    emit messageCleared();
}

UserStatus OcsUserStatusConnector::userStatus() const
{
    return _userStatus;
}

} // namespace ZAV
