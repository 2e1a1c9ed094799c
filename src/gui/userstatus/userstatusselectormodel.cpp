/*
 * Edits a local draft of one user's status and hands it to that user's connector. setUserIndex
 * obtains the connector and init starts two fetches, whose replies arrive as signals and fill the
 * draft and the predefined list. The message, emoji, predefined-status and clear-time setters
 * change the draft alone; setUserStatus submits it, while setOnlineStatus changes and submits in
 * one step. The connector's success signals are passed on as finished, and its errors become a
 * translated text.
 */
#include "userstatus/userstatusselectormodel.h"

#include "config/theme.h"
#include "tray/usermodel.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaEnum>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZAV {

Q_LOGGING_CATEGORY(lcUserStatusDialogModel, "brennicdrive.gui.userstatusdialogmodel", QtInfoMsg)

namespace {

// Maps a stage to the clear time stored in the draft: nothing for DontClear, a length in seconds
// for the short stages (four hours is 4 * 3600 = 14400), and a named end for Today and Week.
Optional<ClearAt> clearAtOf(UserStatusSelectorModel::ClearStageType stage)
{
    using Stage = UserStatusSelectorModel::ClearStageType;
    // The three period stages set no kind, so they rely on the one ClearAt starts with.
    ClearAt clearAt;
    switch (stage) {
    case Stage::DontClear:
        return {};
    case Stage::HalfHour:
        clearAt.period = 1800;
        break;
    case Stage::OneHour:
        clearAt.period = 3600;
        break;
    case Stage::FourHour:
        clearAt.period = 14400;
        break;
    case Stage::Today:
        clearAt.kind = ClearAtKind::EndOf;
        clearAt.endOf = QStringLiteral("day");
        break;
    case Stage::Week:
        clearAt.kind = ClearAtKind::EndOf;
        clearAt.endOf = QStringLiteral("week");
        break;
    }
    return clearAt;
}

} // namespace

UserStatusSelectorModel::UserStatusSelectorModel(QObject *parent)
    : QObject(parent)
    , _dateTimeProvider(std::make_unique<DateTimeProvider>())
{
    // This emoji stays in the draft until a fetched status with an icon, or a choice by the user,
    // replaces it.
    _userStatus.setIcon(QStringLiteral("\U0001F600"));
}

UserStatusSelectorModel::~UserStatusSelectorModel() = default;

void UserStatusSelectorModel::setDateTimeProvider(std::unique_ptr<DateTimeProvider> provider)
{
    // A null provider is ignored, because readableClearAt uses the pointer without checking it.
    if (provider)
        _dateTimeProvider = std::move(provider);
}

void UserStatusSelectorModel::setUserIndex(int userIndex)
{
    // A rejected index leaves the previous user and connector in place.
    if (userIndex < 0) {
        qCWarning(lcUserStatusDialogModel) << "Invalid user index: " << userIndex;
        return;
    }
    // The connector is shared and may outlive this reference. Without the disconnect, a late reply
    // for the previous user could overwrite the draft, and setting the same index again could
    // connect everything twice.
    if (_userStatusConnector) {
        disconnect(_userStatusConnector.get(), nullptr, this, nullptr);
        _userStatusConnector.reset();
    }
    _userIndex = userIndex;
    emit userIndexChanged();
    qCDebug(lcUserStatusDialogModel)
        << "Loading user status connector for user with index: " << _userIndex;
    // The result may be null; init then logs it and the submitting methods do nothing.
    _userStatusConnector = UserModel::instance()->userStatusConnector(_userIndex);
    init();
}

void UserStatusSelectorModel::init()
{
    if (!_userStatusConnector) {
        qCWarning(lcUserStatusDialogModel) << "No user status connector set";
        return;
    }
    UserStatusConnector *connector = _userStatusConnector.get();
    connect(connector, &UserStatusConnector::userStatusFetched, this,
            &UserStatusSelectorModel::onUserStatusFetched);
    connect(connector, &UserStatusConnector::predefinedStatusesFetched, this,
            &UserStatusSelectorModel::onPredefinedStatusesFetched);
    connect(connector, &UserStatusConnector::error, this, &UserStatusSelectorModel::onError);
    connect(connector, &UserStatusConnector::userStatusSet, this,
            &UserStatusSelectorModel::finished);
    connect(connector, &UserStatusConnector::messageCleared, this,
            &UserStatusSelectorModel::finished);
    // Requested after the connections are made, so that even a reply emitted during the call is
    // received.
    connector->fetchUserStatus();
    connector->fetchPredefinedStatuses();
}

void UserStatusSelectorModel::onUserStatusFetched(const UserStatus &userStatus)
{
    // Copied field by field rather than assigned whole, so that a status without an icon leaves
    // the draft's emoji as it was.
    _userStatus.setState(userStatus.state());
    _userStatus.setMessage(userStatus.message());
    _userStatus.setMessagePredefined(userStatus.messagePredefined());
    _userStatus.setId(userStatus.id());
    _userStatus.setClearAt(userStatus.clearAt());
    if (!userStatus.icon().isEmpty())
        _userStatus.setIcon(userStatus.icon());
    emit userStatusChanged();
    emit clearAtDisplayStringChanged();
}

void UserStatusSelectorModel::onPredefinedStatusesFetched(const QList<UserStatus> &statuses)
{
    _predefinedStatuses = statuses;
    emit predefinedStatusesChanged();
}

// Sets the text only; finished is not emitted for an error, and the draft stays as it is.
void UserStatusSelectorModel::onError(UserStatusConnector::Error error)
{
    qCWarning(lcUserStatusDialogModel)
        << "Error:" << QMetaEnum::fromType<UserStatusConnector::Error>().valueToKey(int(error));
    switch (error) {
    case UserStatusConnector::Error::CouldNotFetchUserStatus:
        _errorMessage = tr("Could not fetch status. Make sure you are connected to the server.");
        break;
    case UserStatusConnector::Error::CouldNotFetchPredefinedUserStatuses:
        _errorMessage = tr("Could not fetch predefined statuses. Make sure you are connected to "
                           "the server.");
        break;
    case UserStatusConnector::Error::UserStatusNotSupported:
        _errorMessage = tr("Status feature is not supported. You will not be able to set your "
                           "status.");
        break;
    case UserStatusConnector::Error::EmojisNotSupported:
        _errorMessage = tr("Emojis are not supported. Some status functionality may not work.");
        break;
    case UserStatusConnector::Error::CouldNotSetUserStatus:
        _errorMessage = tr("Could not set status. Make sure you are connected to the server.");
        break;
    case UserStatusConnector::Error::CouldNotClearMessage:
        _errorMessage = tr("Could not clear status message. Make sure you are connected to the "
                           "server.");
        break;
    default:
        // No other error exists; an unknown one keeps the last text.
        return;
    }
    emit errorMessageChanged();
}

void UserStatusSelectorModel::clearError()
{
    _errorMessage.clear();
    emit errorMessageChanged();
}

void UserStatusSelectorModel::setOnlineStatus(UserStatus::OnlineStatus status)
{
    // Without a connector the draft keeps its state too, and choosing the current state sends
    // nothing.
    if (!_userStatusConnector || status == _userStatus.state())
        return;
    _userStatus.setState(status);
    // The whole draft goes out, not just the state, so message or emoji edits made before this
    // call go along with it.
    _userStatusConnector->setUserStatus(_userStatus);
    emit userStatusChanged();
}

void UserStatusSelectorModel::setUserStatusMessage(const QString &message)
{
    _userStatus.setMessage(message);
    // An edited message no longer matches the predefined one it may have come from.
    _userStatus.setMessagePredefined(false);
    emit userStatusChanged();
}

void UserStatusSelectorModel::setUserStatusEmoji(const QString &emoji)
{
    _userStatus.setIcon(emoji);
    _userStatus.setMessagePredefined(false);
    emit userStatusChanged();
}

// Takes everything but the online state from the predefined status. Nothing is sent until
// setUserStatus.
void UserStatusSelectorModel::setPredefinedStatus(const UserStatus &predefinedStatus)
{
    _userStatus.setMessagePredefined(true);
    _userStatus.setId(predefinedStatus.id());
    _userStatus.setMessage(predefinedStatus.message());
    _userStatus.setIcon(predefinedStatus.icon());
    _userStatus.setClearAt(predefinedStatus.clearAt());
    emit userStatusChanged();
    emit clearAtDisplayStringChanged();
}

void UserStatusSelectorModel::setClearAt(ClearStageType clearStageType)
{
    // Only the six stages exist; anything else changes nothing.
    if (std::find(_clearStages.cbegin(), _clearStages.cend(), clearStageType)
        == _clearStages.cend())
        return;
    _userStatus.setClearAt(clearAtOf(clearStageType));
    emit clearAtDisplayStringChanged();
}

void UserStatusSelectorModel::setUserStatus()
{
    if (!_userStatusConnector)
        return;
    // Cleared before the request, so that an error reported during the call is not wiped out.
    clearError();
    _userStatusConnector->setUserStatus(_userStatus);
}

void UserStatusSelectorModel::clearUserStatus()
{
    if (!_userStatusConnector)
        return;
    clearError();
    // The draft itself is not changed here.
    _userStatusConnector->clearMessage();
}

// Pairs each stage with its translated text, in the order of _clearStages; the clearStageType of
// an entry is a value setClearAt accepts.
QVariantList UserStatusSelectorModel::clearStageTypes() const
{
    QVariantList stages;
    for (const ClearStageType stage : _clearStages) {
        QString display;
        switch (stage) {
        case ClearStageType::DontClear:
            display = tr("Don't clear");
            break;
        case ClearStageType::HalfHour:
            display = tr("30 minutes");
            break;
        case ClearStageType::OneHour:
            display = tr("1 hour");
            break;
        case ClearStageType::FourHour:
            display = tr("4 hours");
            break;
        case ClearStageType::Today:
            display = tr("Today");
            break;
        case ClearStageType::Week:
            display = tr("This week");
            break;
        }
        stages.append(QVariantMap{{QStringLiteral("display"), display},
                                  {QStringLiteral("clearStageType"), QVariant::fromValue(stage)}});
    }
    return stages;
}

QString UserStatusSelectorModel::clearAtDisplayString() const
{
    return readableClearAt(_userStatus.clearAt());
}

// Reads the status passed in, not the draft.
QString UserStatusSelectorModel::clearAtReadable(const UserStatus &status) const
{
    return readableClearAt(status.clearAt());
}

// A period is shown as its full length, a timestamp as the time left from now, and a missing value
// as never clearing.
QString UserStatusSelectorModel::readableClearAt(const Optional<ClearAt> &clearAt) const
{
    if (!clearAt)
        return tr("Don't clear");
    const ClearAt &value = *clearAt;
    switch (value.kind) {
    case ClearAtKind::Period:
        return readableTimeLeft(value.period);
    case ClearAtKind::EndOf:
        // An end other than "day" reads as the week; clearAtOf produces just these two.
        return value.endOf == QLatin1String("day") ? tr("Today") : tr("This week");
    case ClearAtKind::Timestamp: {
        const qint64 now = _dateTimeProvider->currentDateTime().toSecsSinceEpoch();
        // Held to the 32-bit range, so that a far time reads as days, not as past.
        const qint64 left
            = qint64(std::min<quint64>(value.timestamp, quint64(INT64_MAX / 2))) - now;
        // With now at 1000000000 and a timestamp of 5000000000, 4000000000 seconds are left. That
        // is held to 2147483647 and reads as 24856 days; a plain cast to int would turn negative
        // and read as less than a minute.
        return readableTimeLeft(int(std::clamp<qint64>(left, std::numeric_limits<int>::min(),
                                                       std::numeric_limits<int>::max())));
    }
    }
    return tr("Don't clear");
}

// Rounds up to the next whole unit: 61 seconds read as 2 minutes, 5400 as 2 hours, 90000 as 2
// days. A time already past is negative and falls into the first case.
QString UserStatusSelectorModel::readableTimeLeft(int seconds) const
{
    if (seconds < 60)
        return tr("Less than a minute");
    if (seconds < 3600) {
        const int minutes = int(std::ceil(seconds / 60.0));
        // The count given to tr picks the plural form of the translation; arg then fills in the
        // number.
        return minutes == 1 ? tr("1 minute") : tr("%1 minutes", "", minutes).arg(minutes);
    }
    if (seconds < 86400) {
        const int hours = int(std::ceil(seconds / 60.0 / 60.0));
        return hours == 1 ? tr("1 hour") : tr("%1 hours", "", hours).arg(hours);
    }
    const int days = int(std::ceil(seconds / 60.0 / 60.0 / 24.0));
    return days == 1 ? tr("1 day") : tr("%1 days", "", days).arg(days);
}

// Like the three getters below, asks the theme on each call and keeps no copy.
QUrl UserStatusSelectorModel::onlineIcon() const
{
    return Theme::instance()->statusOnlineImageSource();
}

QUrl UserStatusSelectorModel::awayIcon() const
{
    return Theme::instance()->statusAwayImageSource();
}

QUrl UserStatusSelectorModel::dndIcon() const
{
    return Theme::instance()->statusDoNotDisturbImageSource();
}

QUrl UserStatusSelectorModel::invisibleIcon() const
{
    return Theme::instance()->statusInvisibleImageSource();
}

} // namespace ZAV
