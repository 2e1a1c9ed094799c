/*
 * Turns what happens to one account into what the tray shows of it: rows in the activity list,
 * desktop notices, folder menu entries and change signals for the properties. The constructor
 * wires everything; sync signals come from the shared ProgressDispatcher and are sorted out by the
 * folder's account before an Activity is built and handed to the activity model. Server
 * notifications are fetched on a timer or on a push signal, and both ways meet in
 * slotRefreshNotifications and slotBuildNotificationDisplay. The notice methods share
 * _notifiedNotifications and _lastNoticeAtMs, which keep a notification from being shown twice.
 * Window, call and chat functions are reached through replaceable hooks, so an absent hook has to
 * be expected wherever one is called.
 */
#include "tray/user.h"

#include "account/capabilities.h"
#include "accounts/accountapp.h"
#include "accounts/accountmanager.h"
#include "base/guiutility.h"
#include "config/configfile.h"
#include "engine/syncengine.h"
#include "filesystembase.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "logging/logger.h"
#include "network/webdavjobs.h"
#include "ocs/avatarjob.h"
#include "ocs/userstatusconnector.h"
#include "services/accountservices.h"
#include "services/pushnotifications.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "tray/notificationconfirmjob.h"
#include "tray/servernotificationhandler.h"
#include "tray/trayclock.h"
#include "tray/unifiedsearchresultslistmodel.h"
#include "tray/userappsmodel.h"
#include "utility.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrlQuery>

#include <algorithm>

namespace ZAV {

namespace {

User::TrayHooks &trayHooks()
{
    // One set of hooks serves all User objects. It is built on the first call, so it can be
    // reached whatever the order of start-up.
    static User::TrayHooks hooks;
    return hooks;
}

QDateTime wallNowToTheSecond()
{
    // Cuts the milliseconds off, so 12:00:05.730 becomes 12:00:05.000. The sync error rows take
    // their time from here, while activityOfSyncItem keeps the full precision.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(TrayClock::wallNowMs());
    return now.addMSecs(-now.time().msec());
}

const QString chatObjectType = QStringLiteral("chat");
const QString callObjectType = QStringLiteral("call");
const QString chatAppId = QStringLiteral("murmel");

// The id of a row made here from its texts: the same error gives the same row.
qint64 textId(const QString &subject, const QString &message)
{
    // The seed is fixed at 0 so that the hash does not vary between calls. The low 32 bits are
    // read as a signed number and negated in 64 bits, where even the smallest 32-bit value has a
    // positive counterpart: hash 5 gives -5, and hash 4294967295 is read as -1 and gives 1.
    return -qint64(qint32(quint32(qHash(subject + message, 0))));
}

// Builds a button for an activity row. The verb tells the handler what to do, and it may be empty,
// as for the upload retry in slotAddError, where the link holds the local folder path instead of a
// server address.
ActivityLink clientAction(const QString &label, const QByteArray &verb, const QString &link)
{
    ActivityLink action;
    action.label = label;
    action.verb = verb;
    action.link = link;
    action.primary = true;
    return action;
}

// Takes the address by value and edits that copy. The case-sensitive search is enough because QUrl
// keeps schemes in lower case.
QString stripped(QString url)
{
    url.remove(QStringLiteral("https://"), Qt::CaseSensitive);
    url.remove(QStringLiteral("http://"), Qt::CaseSensitive);
    return url;
}

} // namespace

const User::TrayHooks &User::installedTrayHooks()
{
    return trayHooks();
}

// Replaces the whole set at once; a hook left empty in the new set is gone even if the former set
// had it.
void User::setTrayHooks(TrayHooks hooks)
{
    trayHooks() = std::move(hooks);
}

bool User::trayWindowIsOpen()
{
    // Without the hook the window counts as closed, and the activity list is then not refreshed by
    // the slots below, since they ask here first.
    return trayHooks().isOpen && trayHooks().isOpen();
}

// The account state must not be null, because account() is already called while the members are
// being initialised. Members are initialised in the order of their declaration, so _accountState
// has to be declared before the two models that read it. The parameter is moved from and must not
// be used in the body; use _accountState there.
User::User(AccountStatePtr accountState, bool isCurrent, QObject *parent)
    : QObject(parent)
    , _accountState(std::move(accountState))
    , _isCurrentUser(isCurrent)
    , _activityModel(new ActivityListModel(_accountState.data(), this))
    , _unifiedSearchListModel(new UnifiedSearchResultsListModel(account(), this))
{
    // The folder manager is looked up at the time of each search click and not captured, so it may
    // be created or destroyed independently of this object.
    _unifiedSearchListModel->setLocalFileFinder([](const QString &path, const AccountPtr &acc) {
        return FolderMan::instance() ? FolderMan::instance()->findFileInLocalFolders(path, acc)
                                     : QStringList();
    });

    auto *dispatcher = ProgressDispatcher::instance();
    connect(dispatcher, &ProgressDispatcher::progressInfo, this, &User::slotProgressInfo);
    // The lambda drops the error category, which slotItemCompleted has no use for: it reads the
    // outcome from the item's own status.
    connect(dispatcher, &ProgressDispatcher::itemCompleted, this,
            [this](const QString &folder, const SyncFileItemPtr &item, ErrorCategory) {
                slotItemCompleted(folder, item);
            });
    connect(dispatcher, &ProgressDispatcher::syncError, this, &User::slotAddError);
    connect(dispatcher, &ProgressDispatcher::addErrorToGui, this, &User::slotAddErrorToGui);

    connect(&_notificationCheckTimer, &QTimer::timeout, this, &User::slotRefresh);
    connect(&_expiredActivitiesCheckTimer, &QTimer::timeout, this,
            &User::slotCheckExpiredActivities);

    AccountState *state = _accountState.data();
    // The signal also reports changes to states other than connected, hence the check before
    // refreshing.
    connect(state, &AccountState::stateChanged, this, [this] {
        if (isConnected())
            slotRefreshImmediately();
    });
    connect(state, &AccountState::stateChanged, this, &User::accountStateChanged);
    connect(state, &AccountState::hasFetchedNavigationApps, this,
            &User::slotRebuildNavigationAppList);

    Account *acc = account().data();
    connect(acc, &Account::accountChangedDisplayName, this, &User::nameChanged);
    // The folder manager may be absent when the user is created; hasLocalFolderChanged is then not
    // forwarded for this object.
    if (auto *folderMan = FolderMan::instance())
        connect(folderMan, &FolderMan::folderListChanged, this, &User::hasLocalFolderChanged);
    connect(acc, &Account::accountChangedAvatar, this, &User::avatarChanged);
    connect(acc, &Account::userStatusChanged, this, &User::statusChanged);
    connect(state, &AccountState::desktopNotificationsAllowedChanged, this,
            &User::desktopNotificationsAllowedChanged);

    connect(acc, &Account::capabilitiesChanged, this, &User::headerColorChanged);
    connect(acc, &Account::capabilitiesChanged, this, &User::headerTextColorChanged);
    connect(acc, &Account::capabilitiesChanged, this, &User::accentColorChanged);
    connect(acc, &Account::capabilitiesChanged, this,
            &User::slotAccountCapabilitiesChangedRefreshGroupFolders);

    connect(_activityModel, &ActivityListModel::sendNotificationRequest, this,
            &User::slotSendNotificationRequest);
    // The reply signal is this object's own: whoever emits it on the user ends up in
    // slotSendReplyMessage.
    connect(this, &User::sendReplyMessage, this, &User::slotSendReplyMessage);
}

User::~User() = default;

AccountStatePtr User::accountState() const
{
    return _accountState;
}

AccountPtr User::account() const
{
    // Dereferences the account state without a check, relying on the constructor's precondition.
    return _accountState->account();
}

// ---- properties

QString User::name() const
{
    return account()->prettyName();
}

QString User::serverText(bool strip) const
{
    const QString url = account()->url().toString();
    return strip ? stripped(url) : url;
}

QColor User::headerColor() const
{
    return account()->headerColor();
}

QColor User::headerTextColor() const
{
    return account()->headerTextColor();
}

QColor User::accentColor() const
{
    return account()->accentColor();
}

bool User::serverHasUserStatus() const
{
    return account()->capabilities().userStatus();
}

namespace {

// Falls back to a default UserStatus when the account has no services or no status connector, so
// the status getters and the call dialog check can use the result without testing for null.
UserStatus currentStatus(const AccountPtr &account)
{
    const auto *services = AccountServices::of(account.data());
    const auto connector = services ? services->userStatusConnector() : nullptr;
    return connector ? connector->userStatus() : UserStatus();
}

} // namespace

QUrl User::statusIcon() const
{
    return currentStatus(account()).stateIcon();
}

QString User::statusEmoji() const
{
    return currentStatus(account()).icon();
}

QString User::statusMessage() const
{
    return currentStatus(account()).message();
}

bool User::isDesktopNotificationsAllowed() const
{
    return _accountState->isDesktopNotificationsAllowed();
}

// The assistant takes precedence over the chat app. The icon and the accessible name fall back to
// the chat variant when the assistant is off, even if there is no chat app, so they mean something
// only while this returns true.
bool User::isFeaturedAppEnabled() const
{
    return assistantEnabled() || chatApp();
}

QString User::featuredAppIcon() const
{
    return assistantEnabled() ? QStringLiteral("image://svgimage-custom-color/hx-assistant-app.svg")
                              : QStringLiteral("image://svgimage-custom-color/talk-app.svg");
}

QString User::featuredAppAccessibleName() const
{
    return assistantEnabled() ? tr("Open Brennic Drive Assistant in browser")
                              : tr("Open Brennic Drive Talk in browser");
}

QString User::avatarUrl() const
{
    // An empty string tells the caller that there is no picture to show. Otherwise the account id
    // is the key under which the image provider is asked for the avatar.
    if (AvatarJob::makeCircularAvatar(account()->avatar()).isNull())
        return QString();
    return QStringLiteral("image://avatars/") + account()->id();
}

bool User::isConnected() const
{
    // Compares the status of the connection check, whereas the refresh slots ask the account
    // state's own isConnected().
    return _accountState->connectionStatus() == ConnectionValidator::Connected;
}

// Null when the account has no such app; isFeaturedAppEnabled relies on that by using the pointer
// as a yes or no.
AccountApp *User::chatApp() const
{
    return _accountState->findApp(chatAppId);
}

bool User::assistantEnabled() const
{
    return account()->capabilities().ncAssistantEnabled();
}

// Returns the first folder of this account in the order of the folder manager's map, or null. With
// several folders, callers such as forceSyncNow and openFolderLocallyOrInBrowser work on that
// first one alone.
Folder *User::accountFolder() const
{
    const auto *folderMan = FolderMan::instance();
    if (!folderMan)
        return nullptr;
    for (Folder *folder : folderMan->map()) {
        if (folder->accountState() == _accountState.data())
            return folder;
    }
    return nullptr;
}

// ---- refresh cycle

bool User::isUsingPushNotifications()
{
    // This is more than a question: it also connects the push signals when push can be used, or
    // waits for push to become ready when it cannot. Several methods call it for that effect, so
    // it must stay cheap and repeatable.
    const Account *acc = account().data();
    const auto types = acc->capabilities().availablePushNotifications();
    const auto *services = AccountServices::of(acc);
    PushNotifications *push = services ? services->pushNotifications() : nullptr;
    // Both kinds of push are required. If the server offered only one of them, stopping the poll
    // timer would leave the other kind without updates.
    if (types.testFlag(PushNotificationType::Activities)
        && types.testFlag(PushNotificationType::Notifications) && push && push->isReady()) {
        // The handles are kept so that slotDisconnectPushNotifications can cut exactly these
        // connections. A filled list means that they are already in place, so repeated calls add
        // nothing.
        if (_pushConnections.isEmpty()) {
            _pushConnections << connect(acc, &Account::pushNotificationsDisabled, this,
                                        &User::slotDisconnectPushNotifications,
                                        Qt::UniqueConnection)
                             << connect(push, &PushNotifications::notificationsChanged, this,
                                        &User::slotReceivedPushNotification, Qt::UniqueConnection)
                             << connect(push, &PushNotifications::activitiesChanged, this,
                                        &User::slotReceivedPushActivity, Qt::UniqueConnection);
        }
        return true;
    }
    // Armed once and remembered, since this code runs on every poll while push is missing. The
    // handle turns false again when slotDisconnectPushNotifications resets it.
    if (!_pushReadyConnection)
        _pushReadyConnection = connect(acc, &Account::pushNotificationsReady, this,
                                       &User::slotPushNotificationsReady, Qt::UniqueConnection);
    return false;
}

void User::slotRefreshUserStatus()
{
    if (!_accountState->isConnected())
        return;
    const auto *services = AccountServices::of(account().data());
    if (const auto connector = services ? services->userStatusConnector() : nullptr)
        connector->fetchUserStatus();
}

// Runs on the poll timer. The user status is fetched before the throttle is looked at, so it
// follows the timer's pace and not the throttle's.
void User::slotRefresh()
{
    slotRefreshUserStatus();

    if (isUsingPushNotifications()) {
        if (_accountState->isConnected() && trayWindowIsOpen())
            _activityModel->slotRefreshActivityInitial();
        // Forgetting the time of the last check means that the first poll after push is lost is
        // not throttled by an old entry.
        _lastCheckAtMs.remove(_accountState.data());
        return;
    }

    // The value -1 stands for an account that was not checked yet, and the test for lastCheck >= 0
    // lets that first check through at once. Later calls must be at least fetchThrottleMs apart.
    const qint64 lastCheck = _lastCheckAtMs.value(_accountState.data(), -1);
    const qint64 sinceLastCheck = TrayClock::steadyNowMs() - lastCheck;
    if (lastCheck >= 0 && sinceLastCheck < fetchThrottleMs) {
        qCDebug(lcActivity) << "Do not check as last check is only secs ago: "
                            << sinceLastCheck / 1000;
        return;
    }
    // The time is noted only if something was really requested. A poll made while offline
    // therefore does not hold back the first one after the connection returns.
    if (_accountState->isConnected()) {
        slotRefreshActivitiesInitial();
        slotRefreshNotifications();
        _lastCheckAtMs.insert(_accountState.data(), TrayClock::steadyNowMs());
    }
}

void User::slotRefreshActivitiesInitial()
{
    if (_accountState->isConnected() && trayWindowIsOpen())
        _activityModel->slotRefreshActivityInitial();
}

void User::slotRefreshActivities()
{
    if (_accountState->isConnected() && trayWindowIsOpen())
        _activityModel->slotRefreshActivity();
}

// Used when the connection comes up. It skips the throttle of slotRefresh and leaves its time
// stamp alone, so a regular poll may follow soon after.
void User::slotRefreshImmediately()
{
    if (_accountState && _accountState->isConnected() && trayWindowIsOpen())
        slotRefreshActivities();
    slotRefreshNotifications();
}

// Does nothing while push works, because polling would then only repeat what push reports.
// Starting a running timer again restarts it with the new interval.
void User::setNotificationRefreshInterval(std::chrono::milliseconds interval)
{
    if (isUsingPushNotifications())
        return;
    qCDebug(lcActivity) << "Starting Notification refresh timer with "
                        << std::chrono::duration_cast<std::chrono::seconds>(interval).count()
                        << " sec interval";
    _notificationCheckTimer.start(interval);
}

void User::slotPushNotificationsReady()
{
    qCInfo(lcActivity) << "Push notifications are ready";
    if (_notificationCheckTimer.isActive())
        _notificationCheckTimer.stop();
    // Called for its side effect: it connects the push signals now that the service is ready. The
    // result is not needed.
    isUsingPushNotifications();
}

// The way back from push to polling. The connections have to be cut and the list cleared before
// the interval is set, because setNotificationRefreshInterval asks isUsingPushNotifications again:
// that call arms the ready signal anew, and its false answer lets the timer start.
void User::slotDisconnectPushNotifications()
{
    for (const auto &connection : std::as_const(_pushConnections))
        disconnect(connection);
    _pushConnections.clear();
    // Armed again by the check below, now that push is no longer usable.
    disconnect(_pushReadyConnection);
    _pushReadyConnection = {};
    setNotificationRefreshInterval(ConfigFile().notificationRefreshInterval());
}

void User::slotReceivedPushNotification(Account *acc)
{
    // A push signal names the account it is for; a null account or another account's id is
    // ignored.
    if (acc && acc->id() == account()->id())
        slotRefreshNotifications();
}

void User::slotReceivedPushActivity(Account *acc)
{
    if (acc && acc->id() == account()->id() && _accountState->isConnected() && trayWindowIsOpen())
        _activityModel->slotRefreshActivity();
}

// ---- server notifications

void User::slotRefreshNotifications()
{
    // While an action such as a dismissal is still under way, no list is fetched. The skipped
    // fetch is not queued; the next timer tick, push signal or reconnection brings another one.
    if (_notificationRequestsRunning != 0) {
        qCWarning(lcActivity) << "Notification request counter not zero.";
        return;
    }
    if (_isNotificationFetchRunning) {
        qCDebug(lcActivity) << "Notification fetch is already running.";
        return;
    }
    auto *handler = new ServerNotificationHandler(_accountState.data());
    connect(handler, &ServerNotificationHandler::newNotificationList, this,
            &User::slotBuildNotificationDisplay);
    connect(handler, &ServerNotificationHandler::newIncomingCallsList, this,
            &User::slotBuildIncomingCallDialogs);
    connect(handler, &ServerNotificationHandler::jobFinished, this,
            &User::slotNotificationFetchFinished);
    // The flag follows the return value, so a fetch that did not start does not block later ones.
    // After a start, slotNotificationFetchFinished is what clears it, which is why jobFinished
    // must be connected.
    _isNotificationFetchRunning = handler->startFetchNotifications();
}

void User::slotNotificationFetchFinished()
{
    _isNotificationFetchRunning = false;
}

// Receives the complete list of a fetch and decides what is new. Rows are added and notices posted
// by the three show methods, which do their own permission checks.
void User::slotBuildNotificationDisplay(const ActivityList &list)
{
    const int chatCount = int(std::count_if(list.cbegin(), list.cend(), [](const Activity &a) {
        return a.objectType == chatObjectType || a.objectType == callObjectType;
    }));
    // Fewer chat and call entries than last time mean that some were dealt with elsewhere. If the
    // last list had 3 and this one has 1, the model is asked to drop the rows that are no longer
    // needed; with an equal or higher count it is not asked.
    if (chatCount < _lastChatNotificationsReceivedCount)
        _activityModel->checkAndRemoveSeenActivities(list);
    _lastChatNotificationsReceivedCount = chatCount;

    // Ids older than the last hour of notices are forgotten before they are compared, so that
    // an old notification may be shown again.
    checkNotifiedNotifications();
    ActivityList toNotify;
    for (const Activity &activity : list) {
        // Ids are compared as 32-bit numbers. All methods that insert into the set narrow the id
        // in the same way, and a new one must do so too, or its notifications would not be
        // recognised.
        if (_notifiedNotifications.contains(qint32(activity.id))) {
            qCInfo(lcActivity) << "Activity already notified, skip";
            continue;
        }
        if (!activity.shouldNotify) {
            qCDebug(lcActivity) << "Activity should not be notified";
            continue;
        }
        toNotify.append(activity);
    }

    // Too many new notifications at once are gathered into one notice; a number equal to
    // summaryThreshold is still shown one by one.
    if (toNotify.size() > summaryThreshold) {
        showDesktopNotification(toNotify);
        return;
    }
    for (const Activity &activity : std::as_const(toNotify)) {
        if (activity.objectType != chatObjectType)
            showDesktopNotification(activity);
        else
            showDesktopTalkNotification(activity);
    }
}

void User::slotBuildIncomingCallDialogs(const ActivityList &list)
{
    const ConfigFile cfg;
    // A call dialog is intrusive, so all conditions must hold: the user is not in do-not-disturb,
    // both settings are on, the account allows desktop notifications and there is a hook to build
    // the dialog. The status is the one the connector holds now; it is not fetched here.
    if (currentStatus(account()).state() == UserStatus::OnlineStatus::DoNotDisturb
        || !cfg.optionalServerNotifications() || !cfg.showCallNotifications()
        || !_accountState->isDesktopNotificationsAllowed() || !trayHooks().createCallDialog)
        return;
    for (const Activity &call : list) {
        if (call.shouldNotify)
            trayHooks().createCallDialog(call, _accountState);
        else
            qCDebug(lcActivity) << "Activity should not be notified";
    }
}

// Combines the setting for the whole client with the one of the account; either of them can
// silence the notices. The configuration is read on each call, so a change takes effect without a
// restart.
bool User::canShowNotifications() const
{
    return ConfigFile().optionalServerNotifications()
        && _accountState->isDesktopNotificationsAllowed();
}

void User::checkNotifiedNotifications()
{
    // A negative time means that no notice was shown yet. The ids have no age of their own: the
    // whole set is dropped once the latest notice is older than notifiedIdsLifetimeMs, and each
    // posted notice extends the life of them all.
    if (_lastNoticeAtMs >= 0 && TrayClock::steadyNowMs() - _lastNoticeAtMs > notifiedIdsLifetimeMs)
        _notifiedNotifications.clear();
}

// Not const, because outdated ids are forgotten before the lookup. It does not mark the id; that
// is left to the method that posts the notice.
bool User::notificationAllowed(qint32 id)
{
    if (!canShowNotifications())
        return false;
    checkNotifiedNotifications();
    return !_notifiedNotifications.contains(id);
}

// Posts without asking, so callers must have got true from notificationAllowed for the same id.
// The time is taken last and starts the lifetime of the remembered ids afresh.
void User::postDesktopNotice(const QString &title, const QString &message, qint32 id)
{
    _notifiedNotifications.insert(id);
    Logger::instance()->postGuiLog(title, message);
    _lastNoticeAtMs = TrayClock::steadyNowMs();
}

void User::showDesktopNotification(const QString &title, const QString &message,
                                   qint32 notificationId)
{
    if (!notificationAllowed(notificationId))
        return;
    postDesktopNotice(title, message, notificationId);
}

void User::showDesktopNotification(const Activity &activity)
{
    const QString message
        = AccountManager::instance()->accounts().size() == 1 ? QString() : activity.accountName;
    // The row is handed to the list before permission is checked, so an activity with actions
    // reaches the list even when desktop notices are turned off.
    if (!activity.links.isEmpty())
        _activityModel->addNotificationToActivityList(activity);
    showDesktopNotification(activity.subject, message, qint32(activity.id));
}

// Posts one notice for a whole batch, such as "7 notifications" for seven entries. The list must
// not be empty: with two or more accounts the first entry supplies the account name, which fits
// the others because the batch comes from one account's fetch.
void User::showDesktopNotification(const ActivityList &activityList)
{
    const QString title = tr("%1 notifications").arg(activityList.count());
    const qint32 summaryId = -qint32(quint32(qHash(title, 0)));
    if (!notificationAllowed(summaryId))
        return;
    const QString message = AccountManager::instance()->accounts().size() < 2
        ? QString()
        : activityList.constFirst().accountName;
    Logger::instance()->postGuiLog(title, message);
    // The single ids are marked, not just the batch, because slotBuildNotificationDisplay compares
    // notifications one by one.
    for (const Activity &activity : activityList) {
        _notifiedNotifications.insert(qint32(activity.id));
        _activityModel->addNotificationToActivityList(activity);
    }
}

void User::showDesktopTalkNotification(const Activity &activity)
{
    const qint32 id = qint32(activity.id);
    if (!notificationAllowed(id) || !ConfigFile().showChatNotifications())
        return;
    // Without a message id there is nothing a reply could refer to, so an ordinary notice is
    // shown. The id must not be marked before this point, since showDesktopNotification checks it
    // again and would stay silent.
    if (activity.talkNotificationData.messageId.isEmpty()) {
        showDesktopNotification(activity.subject, activity.message, id);
        return;
    }
    _notifiedNotifications.insert(id);
    _activityModel->addNotificationToActivityList(activity);
    if (trayHooks().showTalkMessage)
        trayHooks().showTalkMessage(activity.subject, activity.message,
                                    activity.talkNotificationData.conversationToken,
                                    activity.talkNotificationData.messageId, _accountState);
    _lastNoticeAtMs = TrayClock::steadyNowMs();
}

// Adds a row without any desktop notice, and so without asking for permission. Marking the id
// keeps a repeated signal from adding the row again and counts it as already notified for the next
// fetch.
void User::slotAddNotification(const Folder *folder, const Activity &activity)
{
    if (!folder || folder->accountState() != _accountState.data())
        return;
    const qint32 id = qint32(activity.id);
    if (_notifiedNotifications.contains(id))
        return;
    _notifiedNotifications.insert(id);
    _activityModel->addNotificationToActivityList(activity);
}

// ---- notification actions

std::optional<Activity> User::activityAtRow(int row) const
{
    // A row number can be out of date by the time it is used. The model gives an invalid index for
    // a row outside its range, and that becomes nullopt here instead of a default Activity.
    const QModelIndex index = _activityModel->index(row);
    if (!index.isValid())
        return std::nullopt;
    const QVariant value = index.data(ActivityListModel::ActivityRole);
    if (!value.canConvert<Activity>())
        return std::nullopt;
    return value.value<Activity>();
}

void User::slotSendNotificationRequest(const QString &accountName, const QString &link,
                                       const QByteArray &verb, const Activity &activity)
{
    qCInfo(lcActivity) << "Server Notification Request " << verb << link << "on account"
                       << accountName;
    // The request goes to the account named in the row, which need not be the one of this object.
    // An unknown name ends the matter without a request.
    const AccountStatePtr target = AccountManager::instance()->account(accountName);
    if (!target)
        return;
    // Checks the verb and that the link lies on the account's own server; the job carries the
    // row's activity, which finds the row again when the answer comes.
    auto *job = ServerNotificationHandler::sendNotificationRequest(target->account(), link, verb,
                                                                   activity);
    if (!job)
        return;
    connect(job, &AbstractNetworkJob::networkError, this, &User::slotNotifyNetworkError);
    connect(job, &NotificationConfirmJob::jobFinished, this, &User::slotNotifyServerFinished);
    job->start();
    // Balanced by slotEndNotificationRequest once per job. While the counter is above zero,
    // slotRefreshNotifications refuses to fetch, so a job that ended without being counted down
    // would stop the notifications.
    ++_notificationRequestsRunning;
}

void User::slotNotifyNetworkError(QNetworkReply *reply)
{
    if (!qobject_cast<NotificationConfirmJob *>(sender()))
        return;
    // Code 0 stands for a request that got no HTTP answer, either because there is no reply object
    // or because it carries no status.
    const int code = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    qCWarning(lcActivity) << "Server notify job failed with code " << code;
    slotEndNotificationRequest(code);
}

void User::slotNotifyServerFinished(const QString &reply, int replyCode)
{
    if (!qobject_cast<NotificationConfirmJob *>(sender()))
        return;
    qCInfo(lcActivity) << "Server Notification reply code" << replyCode << reply;
    slotEndNotificationRequest(replyCode);
}

// Depends on sender(), which stays valid here because the two slots above call this method
// directly. It must not be called through a queued connection or a timer.
void User::slotEndNotificationRequest(int replyCode)
{
    QObject *job = sender();
    // A failing request reports its network error and then its end; only the first counts.
    if (job && !job->property("tl_reported").toBool()) {
        // The mark sits on the job itself, so parallel requests do not disturb each other. For one
        // failing job the first signal takes the counter from 1 to 0, and the second finds the
        // mark and returns, leaving it at 0.
        job->setProperty("tl_reported", true);
        --_notificationRequestsRunning;
    } else if (job) {
        return;
    }
    slotNotificationRequestFinished(replyCode);
}

void User::slotNotificationRequestFinished(int statusCode)
{
    if (NotificationConfirmJob::isSuccess(statusCode)) {
        qCWarning(lcActivity) << "Notification Request to Server succeeded, rebuilding list.";
        // The row is found by the activity that the job carries, not by its position, which may
        // have changed during the request.
        if (const auto *job = qobject_cast<NotificationConfirmJob *>(sender()))
            _activityModel->removeActivityFromActivityList(job->activity());
    } else {
        qCWarning(lcActivity) << "Notification Request to Server failed, leave notification "
                                 "visible.";
    }
}

// ---- chat replies, sync, apps

void User::slotSendReplyMessage(int activityIndex, const QString &conversationToken,
                                const QString &message, const QString &replyTo)
{
    if (!trayHooks().sendTalkReply) {
        // Nothing carries it to the room: the row must not wait for an answer that never comes.
        emit replyMessageFailed(conversationToken, replyTo);
        return;
    }
    // The reply comes later; by then rows may have come and gone, so the row is found again by
    // its activity.
    const auto activity = activityAtRow(activityIndex);
    // The callbacks may run after the user was removed. A QPointer turns null when its object is
    // destroyed, so a late answer is dropped instead of reaching a deleted object.
    QPointer<ActivityListModel> model(_activityModel);
    QPointer<User> self(this);
    trayHooks().sendTalkReply(
        _accountState, conversationToken, message, replyTo,
        [model, activity](const QString &sent) {
            if (model && activity)
                model->setReplyMessageSentForActivity(*activity, sent);
        },
        [self, conversationToken, replyTo] {
            if (self)
                emit self->replyMessageFailed(conversationToken, replyTo);
        });
}

void User::forceSyncNow() const
{
    if (Folder *folder = accountFolder())
        FolderMan::instance()->forceSyncForFolder(folder);
}

void User::slotRebuildNavigationAppList()
{
    // Announced on each arrival of the app list, since the chat app decides whether there is a
    // featured app at all.
    emit featuredAppChanged();
    UserAppsModel::instance()->rebuildApps();
}

// ---- sync results

Folder *User::folderOfThisAccount(const QString &alias) const
{
    // The dispatcher's signals reach every User object, whichever account the folder belongs to.
    // Returning null for foreign and unknown folders is what keeps one account's results out of
    // another's list.
    auto *folderMan = FolderMan::instance();
    Folder *folder = folderMan ? folderMan->folder(alias) : nullptr;
    if (!folder || folder->accountState() != _accountState.data())
        return nullptr;
    return folder;
}

void User::slotItemCompleted(const QString &folderAlias, const SyncFileItemPtr &item)
{
    const Folder *folder = folderOfThisAccount(folderAlias);
    if (!folder || !item)
        return;
    // A conflict is listed only for the conflict copy, recognised by its file name; an item with
    // that status under an ordinary name gets no row.
    if (item->_status == SyncFileItem::Conflict
        && !Utility::isConflictFile(QFileInfo(item->_file).fileName()))
        return;
    qCDebug(lcActivity) << "Item " << item->_file << " retrieved resulted in "
                        << item->_errorString;
    processCompletedSyncItem(folder, item);
}

void User::processCompletedSyncItem(const Folder *folder, const SyncFileItemPtr &item)
{
    // Changed content coming down from the server is left out of the list. New, renamed and
    // deleted items from the server have other instructions and go on to become "Synced" rows.
    if (item->_direction == SyncFileItem::Down && item->_instruction == TARVO_INSTRUCTION_SYNC) {
        qCDebug(lcActivity) << "Skipping activities about changes coming from server.";
        return;
    }

    Activity activity = activityOfSyncItem(folder, item);
    // The name has to be taken now: at this point the message still holds the item's original
    // path, and below it is replaced by the sentence for the user. For errors the path stays in
    // place as the message.
    const QString fileName = QFileInfo(activity.message).fileName();

    if (item->_status != SyncFileItem::NoStatus && item->_status != SyncFileItem::Success) {
        addSyncItemError(activity, item);
        return;
    }

    qCDebug(lcActivity) << "Item " << item->_file << " retrieved successfully.";
    if (item->_direction == SyncFileItem::Up) {
        if (activity.activityKind == QLatin1String("file_renamed"))
            activity.message = tr("You renamed %1").arg(fileName);
        else if (activity.activityKind == QLatin1String("file_deleted"))
            activity.message = tr("You deleted %1").arg(fileName);
        else if (activity.activityKind == QLatin1String("file_created"))
            activity.message = tr("You created %1").arg(fileName);
        else
            activity.message = tr("You changed %1").arg(fileName);
    } else {
        activity.message = tr("Synced %1").arg(fileName);
    }

    // A deleted file has nothing on the disk to take an icon from.
    if (activity.activityKind != QLatin1String("file_deleted") && !item->_file.isEmpty())
        addLocalFilePreview(activity, folder, item, fileName);
    _activityModel->addSyncFileItemToActivityList(activity);
}

// Fills in what success and error rows have in common. The message is only the original path for
// now; processCompletedSyncItem uses it for the file name and may replace it.
Activity User::activityOfSyncItem(const Folder *folder, const SyncFileItemPtr &item) const
{
    Activity activity;
    activity.type = Activity::SyncFileItemType;
    activity.objectType = QStringLiteral("files");
    activity.syncItemStatus = item->_status;
    activity.dateTime = QDateTime::fromMSecsSinceEpoch(TrayClock::wallNowMs());
    activity.message = item->_originalFile;
    activity.link = account()->url();
    activity.accountName = account()->displayName();
    activity.filePath = item->_file;
    activity.folderAlias = folder->alias();
    switch (item->_instruction) {
    case TARVO_INSTRUCTION_REMOVE:
        activity.activityKind = QStringLiteral("file_deleted");
        break;
    case TARVO_INSTRUCTION_NEW:
        activity.activityKind = QStringLiteral("file_created");
        break;
    case TARVO_INSTRUCTION_RENAME:
        activity.activityKind = QStringLiteral("file_renamed");
        break;
    // Everything that is not a removal, a new file or a rename counts as a change, including
    // instructions added later.
    default:
        activity.activityKind = QStringLiteral("file_changed");
        break;
    }
    return activity;
}

// A failed item: an error row with the action that helps, an ignored file in its own list.
void User::addSyncItemError(Activity &activity, const SyncFileItemPtr &item)
{
    qCInfo(lcActivity) << "Item " << item->_file << " retrieved resulted in error "
                       << item->_errorString;
    // The subject must be set before the id, which is computed from subject and message. The same
    // error on the same file thus gets the same id on the next sync and is not notified again
    // while that id is remembered.
    activity.subject = item->_errorString;
    activity.id = textId(activity.subject, activity.message);
    switch (item->_status) {
    case SyncFileItem::Conflict:
    case SyncFileItem::FileNameClash:
        activity.links.append(
            clientAction(tr("Resolve conflict"), "FIX_CONFLICT_LOCALLY", activity.link.toString()));
        break;
    case SyncFileItem::FileIgnored:
        _activityModel->addIgnoredFileToList(activity);
        // Returns instead of breaking, so that an ignored file does not also land among the
        // errors.
        return;
    case SyncFileItem::FileNameInvalid:
    case SyncFileItem::FileNameInvalidOnServer:
        activity.links.append(
            clientAction(tr("Rename file"), "RENAME_LOCAL_FILE", activity.link.toString()));
        // An invalid name needs the user to act, so it gets a desktop notice besides the row.
        // Permission is asked first because postDesktopNotice does not check it.
        if (notificationAllowed(qint32(activity.id)))
            postDesktopNotice(item->_file, activity.subject, qint32(activity.id));
        break;
    default:
        break;
    }
    _activityModel->addErrorToActivityList(activity, ActivityListModel::SyncError);
}

// The file type's icon of a file that is here for real (not a placeholder).
void User::addLocalFilePreview(Activity &activity, const Folder *folder,
                               const SyncFileItemPtr &item, const QString &fileName)
{
    // The finder expects a server path, so the folder's remote path is put in front: "/Docs/" and
    // "a/b.txt" give "/Docs/a/b.txt". The folder itself came from the folder manager, so its
    // instance exists here.
    const QStringList paths = FolderMan::instance()->findFileInLocalFolders(
        folder->remotePathTrailingSlash() + item->_file, account());
    if (paths.isEmpty())
        return;
    // The item type is read together with the local file, because a placeholder has no content on
    // the disk and gets no preview.
    const SyncJournalFileRecord record = item->toSyncJournalFileRecordWithInode(paths.constFirst());
    if (record._type == ItemTypeVirtualFile || record._type == ItemTypeVirtualFileDownload)
        return;
    const QMimeType mimeType = _mimeDb.mimeTypeForFile(paths.constFirst());
    PreviewData preview;
    preview.source = account()->url().toString()
        + (item->_type == ItemTypeDirectory
               ? QStringLiteral("/index.php/apps/theming/img/core/filetypes/folder.svg")
               : fileTypeIconPath(mimeType));
    preview.mimeType = mimeType.name();
    preview.filename = fileName;
    preview.isMimeTypeIcon = true;
    preview.fileId = 0;
    activity.previews.append(preview);
}

// Handles errors of a whole folder, not of one file, so the local folder path serves as both
// message and link.
void User::slotAddError(const QString &folderAlias, const QString &message, ErrorCategory category)
{
    const Folder *folder = folderOfThisAccount(folderAlias);
    if (!folder)
        return;
    qCWarning(lcActivity) << "Item " << folder->shortGuiLocalPath() << " retrieved resulted in "
                          << message;
    Activity activity;
    activity.type = Activity::SyncResultType;
    activity.folderSyncStatus = SyncResult::Error;
    activity.dateTime = wallNowToTheSecond();
    activity.subject = message;
    activity.message = folder->shortGuiLocalPath();
    activity.link = QUrl(folder->shortGuiLocalPath());
    activity.accountName = folder->accountState()->account()->displayName();
    activity.folderAlias = folderAlias;

    ActivityListModel::ErrorType type = ActivityListModel::SyncError;
    // Network errors are given their own type so that the model can tell them from sync errors. A
    // full server brings an action that names the folder whose uploads are to be retried.
    if (category == ErrorCategory::NetworkError) {
        type = ActivityListModel::NetworkError;
    } else if (category == ErrorCategory::InsufficientRemoteStorage) {
        activity.links.append(clientAction(tr("Retry all uploads"), QByteArray(), folder->path()));
    }
    _activityModel->addErrorToActivityList(activity, type);
}

void User::slotAddErrorToGui(const QString &folderAlias, SyncFileItem::Status status,
                             const QString &errorMessage, const QString &subject,
                             ErrorCategory category)
{
    const Folder *folder = folderOfThisAccount(folderAlias);
    if (!folder)
        return;
    qCWarning(lcActivity) << "Item " << folder->shortGuiLocalPath() << " retrieved resulted in "
                          << errorMessage;
    Activity activity;
    activity.type = Activity::SyncFileItemType;
    activity.syncItemStatus = status;
    activity.dateTime = wallNowToTheSecond();
    // Unlike the rows of addSyncItemError, this one gets an end time and is taken away by
    // slotCheckExpiredActivities. The reconcile step in slotProgressInfo leaves it alone for the
    // same reason.
    activity.expiresAtMsecs = TrayClock::wallNowMs() + errorRowLifetimeMs;
    activity.subject = subject.isEmpty() ? folder->shortGuiLocalPath() : subject;
    activity.message = errorMessage;
    activity.link = QUrl(folder->shortGuiLocalPath());
    activity.accountName = folder->accountState()->account()->displayName();
    activity.folderAlias = folderAlias;
    if (status == SyncFileItem::Conflict || status == SyncFileItem::FileNameClash) {
        activity.links = {
            clientAction(tr("Resolve conflict"), "FIX_CONFLICT_LOCALLY", activity.link.toString())};
    }
    // Computed after both texts are final, and before the notice below, which uses the id to keep
    // a repeated error quiet.
    activity.id = textId(activity.subject, activity.message);

    _activityModel->addErrorToActivityList(activity,
                                           category == ErrorCategory::NetworkError
                                               ? ActivityListModel::NetworkError
                                               : ActivityListModel::SyncError);
    showDesktopNotification(activity);
    // Starting a running QTimer would restart its interval; a steady flow of errors could then put
    // off the check for ever.
    if (!_expiredActivitiesCheckTimer.isActive())
        _expiredActivitiesCheckTimer.start(expiryCheckIntervalMs);
}

void User::slotCheckExpiredActivities()
{
    const qint64 now = TrayClock::wallNowMs();
    // Works on its own copy, since removing a row changes the model's list during the loop.
    const ActivityList errors = _activityModel->errorActivities();
    for (const Activity &activity : errors) {
        // A row goes as soon as its time is reached: with an end at 10000 it stays at 9999 and is
        // removed at 10000. Zero and negative values mean that the row does not expire.
        if (activity.expiresAtMsecs > 0 && activity.expiresAtMsecs <= now)
            _activityModel->removeActivityFromActivityList(activity);
    }
    // The list is read again because the loop may have emptied it. The timer runs on while any
    // error is left, even one without an end time.
    if (_activityModel->errorActivities().isEmpty())
        _expiredActivitiesCheckTimer.stop();
}

void User::slotProgressInfo(const QString &folderAlias, const ProgressInfo &progress)
{
    // At this stage old error rows are removed if the running sync examines their files again; an
    // error that persists is then reported anew. Rows in places that are not scanned must stay, as
    // nothing would bring them back.
    if (progress.status() == ProgressInfo::Reconcile) {
        Folder *folder
            = FolderMan::instance() ? FolderMan::instance()->folder(folderAlias) : nullptr;
        if (!folder)
            return;
        const SyncEngine &engine = folder->syncEngine();
        const auto style = engine.lastLocalDiscoveryStyle();
        const ActivityList errors = _activityModel->errorActivities();
        for (const Activity &activity : errors) {
            // Only rows with the value -1 are handled here; those with an end time belong to the
            // expiry timer.
            if (activity.expiresAtMsecs != -1 || activity.folderAlias != folderAlias)
                continue;
            // In this mode the whole local tree is read, so every remaining row of the folder is
            // out of date.
            if (style == LocalDiscoveryEnums::FilesystemOnly) {
                _activityModel->removeActivityFromActivityList(activity);
                continue;
            }
            if (!FileSystem::fileExists(folder->path() + activity.filePath)) {
                _activityModel->removeActivityFromActivityList(activity);
                continue;
            }
            // For a file at the top of the folder QFileInfo gives ".", while the engine is asked
            // with an empty path for the root: "a.txt" leads to "" and "sub/a.txt" to "sub".
            QString directory = QFileInfo(activity.filePath).path();
            if (directory == QLatin1String("."))
                directory.clear();
            if (engine.shouldDiscoverLocally(directory))
                _activityModel->removeActivityFromActivityList(activity);
        }
    } else if (progress.status() == ProgressInfo::Done) {
        // By now the rows outdated at reconcile are gone and new failures have been added, so the
        // conflicts still listed are the current ones.
        QStringList conflicts;
        const ActivityList errors = _activityModel->errorActivities();
        for (const Activity &activity : errors) {
            if (activity.folderAlias == folderAlias
                && activity.syncItemStatus == SyncFileItem::Conflict)
                conflicts.append(activity.filePath);
        }
        emit ProgressDispatcher::instance()->folderConflicts(folderAlias, conflicts);
    }
}

// ---- folder menu

void User::slotAccountCapabilitiesChangedRefreshGroupFolders()
{
    // The capability can come and go with the server's settings. When it goes, the menu is
    // emptied, and the signal is sent only if there was something to remove.
    if (account()->capabilities().groupFoldersAvailable()) {
        slotFetchGroupFolders();
        return;
    }
    if (!_trayFolderInfos.isEmpty()) {
        _trayFolderInfos.clear();
        emit groupFoldersChanged();
    }
}

void User::slotFetchGroupFolders()
{
    QUrl url = Utility::concatUrlPath(account()->url(),
                                      QStringLiteral("/index.php/apps/groupfolders/folders"));
    QUrlQuery query;
    // slotGroupFoldersFetched parses the body as JSON, so that format has to be requested here.
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    query.addQueryItem(QStringLiteral("applicable"), QStringLiteral("1"));
    url.setQuery(query);
    QNetworkRequest request;
    request.setRawHeader("OCS-APIREQUEST", "true");
    auto *services = AccountServices::of(account().data());
    if (!services)
        return;
    auto *job = services->sendRequest("GET", url, request);
    connect(job, &SimpleNetworkJob::finishedSignal, this, &User::slotGroupFoldersFetched);
}

void User::slotGroupFoldersFetched(QNetworkReply *reply)
{
    // Without a reply nothing is known about the folders, so the present list is kept. The
    // failures below, in contrast, leave the list empty.
    if (!reply) {
        qCWarning(lcActivity) << "Group folders fetch error";
        return;
    }
    // The old entries serve two purposes: the error paths signal only if there were any, and a
    // good answer is compared with them at the end.
    const QVariantList old = _trayFolderInfos;
    _trayFolderInfos.clear();
    const QByteArray body = reply->readAll();

    if (reply->error() != QNetworkReply::NoError) {
        if (!old.isEmpty())
            emit groupFoldersChanged();
        qCWarning(lcActivity) << "Group folders fetch error"
                              << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                              << body;
        return;
    }
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcActivity) << "Group folders JSON parse error" << error.error
                              << error.errorString();
        if (!old.isEmpty())
            emit groupFoldersChanged();
        return;
    }
    // A missing level, or one that is not an object, yields an empty object. Unexpected JSON
    // therefore ends in an empty list, without a special case.
    const QJsonObject data = json.object()
                                 .value(QLatin1String("ocs"))
                                 .toObject()
                                 .value(QLatin1String("data"))
                                 .toObject();
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
        addGroupFolder(it.value().toObject().value(QLatin1String("mount_point")).toString());

    // The JSON keys are strings and come in text order, with "10" before "2". Sorting by path
    // gives the menu a useful order and makes the position-by-position comparison below
    // meaningful.
    std::sort(_trayFolderInfos.begin(), _trayFolderInfos.end(),
              [](const QVariant &a, const QVariant &b) {
                  return a.value<TrayFolderInfo>().fullPath < b.value<TrayFolderInfo>().fullPath;
              });
    // Done after sorting so that the local folder stays on top. It is added only next to group
    // folders; with none of them the list remains empty.
    if (!_trayFolderInfos.isEmpty() && hasLocalFolder())
        prependLocalFolderEntry();

    // Signals only on a real difference, so that a refresh with the same result does not rebuild
    // the menu. Kind and full path are enough for group folders, as their name and parent are
    // derived from the path.
    bool changed = old.size() != _trayFolderInfos.size();
    for (int i = 0; !changed && i < old.size(); ++i) {
        const auto before = old.at(i).value<TrayFolderInfo>();
        const auto now = _trayFolderInfos.at(i).value<TrayFolderInfo>();
        changed = before.kind != now.kind || before.fullPath != now.fullPath;
    }
    if (changed)
        emit groupFoldersChanged();
}

// Splits a mount point into name and parent: "/Team//Plans" becomes the full path "/Team/Plans"
// with the name "Plans" and the parent "Team". An empty mount point, or one made of slashes alone,
// has no parts and is left out.
void User::addGroupFolder(const QString &mountPoint)
{
    QString fullPath = mountPoint;
    fullPath.replace(QStringLiteral("//"), QStringLiteral("/"), Qt::CaseSensitive);
    QStringList parts = fullPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    const QString name = parts.takeLast();
    _trayFolderInfos.append(QVariant::fromValue(TrayFolderInfo(
        name, parts.join(QLatin1Char('/')), fullPath, TrayFolderInfo::GroupFolderEntry)));
}

void User::prependLocalFolderEntry()
{
    // Guards against a second local entry if the method is called again on a list that already has
    // one.
    if (!_trayFolderInfos.isEmpty()
        && _trayFolderInfos.constFirst().value<TrayFolderInfo>().kind
            == TrayFolderInfo::LocalFolderEntry)
        return;
    const Folder *folder = accountFolder();
    if (!folder)
        return;
    QStringList parts = folder->path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeLast();
    // A folder directly below the root has no parts left once its own name is taken off, so
    // "/Drive/" gets "/" as its parent.
    const QString parent = parts.isEmpty() ? QStringLiteral("/") : parts.join(QLatin1Char('/'));
    _trayFolderInfos.prepend(QVariant::fromValue(TrayFolderInfo(
        folder->shortGuiLocalPath(), parent, folder->path(), TrayFolderInfo::LocalFolderEntry)));
}

void User::openFolderLocallyOrInBrowser(const QString &fullRemotePath)
{
    Folder *folder = accountFolder();
    if (!folder)
        return;
    // The journal stores paths relative to the sync folder. With the remote path "/Docs" six
    // characters are cut, so "/Docs/a/b" becomes "a/b"; with the root as remote path only the
    // leading slash is removed below.
    QString relative = folder->remotePath() == QLatin1String("/")
        ? fullRemotePath
        : fullRemotePath.mid(folder->remotePathTrailingSlash().size());
    if (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);

    SyncJournalFileRecord record;
    // The journal decides between disk and browser: a path without a valid record was not
    // synchronised here and is opened on the server.
    if (folder->journalDb()->getFileRecord(relative, &record) && record.isValid()) {
        qCInfo(lcActivity) << "Opening locally a folder" << fullRemotePath;
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder->path() + record.path()));
        return;
    }
    QUrl url = Utility::concatUrlPath(account()->url(), QStringLiteral("/index.php/apps/files/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("dir"), fullRemotePath);
    url.setQuery(query);
    // The address must start with an http scheme for the browser to handle it; any other or
    // missing scheme is replaced by https.
    if (!url.scheme().startsWith(QLatin1String("http")))
        url.setScheme(QStringLiteral("https"));
    qCInfo(lcActivity) << "Opening in browser a folder" << fullRemotePath;
    Utility::openBrowser(url);
}

} // namespace ZAV
