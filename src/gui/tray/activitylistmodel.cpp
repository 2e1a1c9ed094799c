/*
 * Holds the rows of the tray's activity list and answers the view's role queries from them. Server
 * activities come page by page: a fetch asks from the last id taken, the reply is filtered for
 * duplicates, and what is left is appended by the same routine that adds notifications,
 * synchronised files and errors. The model listens to its own row signals to keep a parallel list
 * of time entries, from which one timer learns when a shown relative time next reads differently.
 * A check shared by the models tells whether the tray window is open; it gates both further paging
 * and that timer.
 */
#include "tray/activitylistmodel.h"

#include "accounts/accountapp.h"
#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "network/jsonapijob.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "tray/trayclock.h"
#include "utility.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QMetaEnum>
#include <QUrlQuery>

#include <algorithm>
#include <climits>

namespace ZAV {

Q_LOGGING_CATEGORY(lcActivity, "brennicdrive.gui.activity", QtInfoMsg)

namespace {

const QString fetchingObjectType = QStringLiteral("dummy_fetching_activity");
const QString moreActivitiesObjectType = QStringLiteral("activity_fetch_more_activities");
const QString svgIconPattern = QStringLiteral("image://svgimage-custom-color/%1");

// The one check that the models share, handed out by reference so that the setter can replace it.
// It is empty until set, and calling an empty std::function throws, so callers test it first.
std::function<bool()> &trayWindowOpenCheck()
{
    static std::function<bool()> check;
    return check;
}

// Stands for "no change ahead". Being the largest value, it loses every std::min against a real
// moment and needs no special case there.
constexpr qint64 neverMs = LLONG_MAX;

// Works for enums known to Qt's meta-object system. A value that is no enumerator has no key and
// gives an empty string.
template<typename E>
QString enumName(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(value));
}

// The links beyond the action buttons, for the row's menu.
QVariantList contextMenuEntries(const Activity &activity, int buttonCount)
{
    QVariantList entries;
    if (activity.links.size() <= buttonCount)
        return entries;
    for (int i = buttonCount; i < activity.links.size(); ++i) {
        // The index counts in activity.links, not in the menu: with a buttonCount of 3 and five
        // links, the two entries carry 3 and 4.
        entries.append(QVariantMap{{QStringLiteral("actionIndex"), i},
                                   {QStringLiteral("label"), activity.links.at(i).label}});
    }
    return entries;
}

// The links shown as buttons (one more than the count, for the menu's place): no deletion but
// of a remote share, no web link of a chat, and replies with their own icon.
QVariantList actionButtons(const Activity &activity, int buttonCount)
{
    QVariantList buttons;
    // The cut comes before the filters below. With a buttonCount of 3 and five links, links 0 to 3
    // are looked at, and one that is skipped is not made up for by link 4.
    const int count = std::min(int(activity.links.size()), buttonCount + 1);
    for (int i = 0; i < count; ++i) {
        // A copy, because a reply gets its icons here while the link in the row stays as it is.
        ActivityLink link = activity.links.at(i);
        if (link.verb == "DELETE" && activity.objectType != QLatin1String("remote_share"))
            continue;
        if (link.verb == "WEB" && activity.objectType == QLatin1String("chat"))
            continue;
        if (link.verb == "REPLY") {
            link.imageSource = QStringLiteral("image://svgimage-custom-color/reply.svg/");
            link.imageSourceHovered = link.imageSource;
        }
        buttons.append(QVariant::fromValue(link));
    }
    return buttons;
}

QString actionName(Activity::Type type)
{
    switch (type) {
    case Activity::NotificationType:
        return QStringLiteral("Notification");
    case Activity::SyncResultType:
        return QStringLiteral("Sync");
    case Activity::SyncFileItemType:
        return QStringLiteral("File");
    default:
        // Server activities and the placeholder rows of the list share this name.
        return QStringLiteral("Activity");
    }
}

// The folder of a shown path; nothing for a file at the top.
QString locationOf(const QString &path)
{
    if (path.isEmpty())
        return QString();
    // This only cuts the text and does not touch the disk: "a/b.txt" gives "a", and "b.txt" gives
    // ".", which counts as the top.
    const QString location = QFileInfo(path).path();
    if (location == QLatin1String(".") || location == QLatin1String("/"))
        return QString();
    return location;
}

// Problems with a file's name and conflicts stay until they are solved.
bool isDismissable(const Activity &activity)
{
    return !activity.links.isEmpty() && activity.syncItemStatus != SyncFileItem::FileNameInvalid
        && activity.syncItemStatus != SyncFileItem::FileNameInvalidOnServer
        && activity.syncItemStatus != SyncFileItem::FileNameClash
        && activity.syncItemStatus != SyncFileItem::Conflict;
}

// The picture of a row: the sender's avatar of a chat notification, else the first preview.
QVariant thumbnail(const Activity &activity)
{
    if (activity.type == Activity::NotificationType
        && !activity.talkNotificationData.userAvatar.isEmpty()) {
        return QVariantMap{
            {QStringLiteral("source"), QVariant(activity.talkNotificationData.userAvatar)},
            {QStringLiteral("isMimeTypeIcon"), false},
            {QStringLiteral("isUserAvatar"), true}};
    }
    if (activity.previews.isEmpty())
        return {};
    const PreviewData &preview = activity.previews.first();
    return QVariantMap{{QStringLiteral("source"),
                        QString(QStringLiteral("image://tray-image-provider/") + preview.source)},
                       {QStringLiteral("link"), preview.link},
                       {QStringLiteral("mimeType"), preview.mimeType},
                       {QStringLiteral("fileId"), preview.fileId},
                       {QStringLiteral("view"), preview.view},
                       {QStringLiteral("isMimeTypeIcon"), preview.isMimeTypeIcon},
                       {QStringLiteral("filename"), preview.filename},
                       {QStringLiteral("isUserAvatar"), false}};
}

// The moment the rows' relative times are measured from: the tray's wall clock.
QDateTime trayNow()
{
    return QDateTime::fromMSecsSinceEpoch(TrayClock::wallNowMs());
}

// The moment of a row that its relative time counts from; none for a row that shows no time.
qint64 timeTextOriginMs(const Activity &activity)
{
    // Rows with id -1 show an empty time in data(), so timing them would wake the timer for
    // nothing. The fetching placeholder has id -2 and a valid date, so it does count.
    if (activity.id == -1 || !activity.dateTime.isValid())
        return neverMs;
    return activity.dateTime.toMSecsSinceEpoch();
}

} // namespace

// Tells the models that the tray window opened or closed.
class TrayWindowWatch : public QObject
{
    Q_OBJECT

public:
    // One sender for the whole process: each model connects to it in its constructor, so the
    // window's side can reach them without keeping a list of models.
    static TrayWindowWatch &instance()
    {
        static TrayWindowWatch watch;
        return watch;
    }

signals:
    void openChanged();
};

// Without an account state the model can still show rows: data() then also answers for rows whose
// account it cannot find.
ActivityListModel::ActivityListModel(QObject *parent)
    : ActivityListModel(nullptr, parent)
{ }

// The time entries are kept in step through the model's own signals, not by the methods that
// change rows. Any new code that changes _rows must therefore use the begin and end calls, or
// _timeTexts no longer matches row for row.
ActivityListModel::ActivityListModel(AccountState *accountState, QObject *parent)
    : QAbstractListModel(parent)
    , _accountState(accountState)
{
    // Single shot, because the distance to the next change differs each time; startTimeTextTimer
    // works it out anew.
    _timeTextTimer.setSingleShot(true);
    // The grid gathers the changes already; a coarse timer could run out just before its step
    // and need a second wake-up.
    _timeTextTimer.setTimerType(Qt::PreciseTimer);
    connect(&_timeTextTimer, &QTimer::timeout, this, &ActivityListModel::slotTimeTextsChanged);
    connect(&TrayWindowWatch::instance(), &TrayWindowWatch::openChanged, this,
            &ActivityListModel::slotTrayWindowOpenChanged);
    // The times of the rows follow the rows. A row gone leaves the timer as it is (it then runs
    // out for nothing at worst).
    connect(this, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { noteTimeTextChanges(first, last); });
    connect(this, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                // The entry at an index belongs to the row at the same index, so the same range
                // goes from both lists. The signal comes after the removal, so _rows already shows
                // what is left.
                _timeTexts.remove(first, last - first + 1);
                if (_rows.isEmpty()) {
                    _timeTextTimer.stop();
                    _nextTimeTextChangeMs = neverMs;
                }
            });
    // A reset does not tell which rows stayed, so the old entries are dropped and those of the
    // present rows are built from scratch.
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        _timeTexts.clear();
        _nextTimeTextChangeMs = neverMs;
        _timeTextTimer.stop();
        if (!_rows.isEmpty())
            noteTimeTextChanges(0, int(_rows.size()) - 1);
    });
    if (_accountState)
        connect(_accountState, &AccountState::stateChanged, this,
                &ActivityListModel::accountStateChanged);
}

bool ActivityListModel::hasTrayWindowOpenCheck()
{
    return bool(trayWindowOpenCheck());
}

void ActivityListModel::setTrayWindowOpenCheck(std::function<bool()> check)
{
    trayWindowOpenCheck() = std::move(check);
}

// Reports that something changed, not what. The models ask the check themselves while this runs,
// so it must already give the new answer when this is called.
void ActivityListModel::trayWindowOpenChanged()
{
    emit TrayWindowWatch::instance().openChanged();
}

// Null for a row outside the list. The pointer leads into _rows, so it must not be kept across a
// change of the rows.
const Activity *ActivityListModel::activityAt(int row) const
{
    return row >= 0 && row < _rows.size() ? &_rows.at(row) : nullptr;
}

int ActivityListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent means the children of a row, and there are none.
    return parent.isValid() ? 0 : int(_rows.size());
}

QHash<int, QByteArray> ActivityListModel::roleNames() const
{
    // The base roles stay available. The names below are what QML delegates bind to, so renaming
    // one breaks them without a compile error.
    auto roles = QAbstractListModel::roleNames();
    roles[IconRole] = "icon";
    roles[ObjectTypeRole] = "objectType";
    roles[ObjectIdRole] = "objectId";
    roles[ObjectNameRole] = "objectName";
    roles[ActionsLinksRole] = "links";
    roles[ActionsLinksContextMenuRole] = "linksContextMenu";
    roles[ActionsLinksForActionButtonsRole] = "linksForActionButtons";
    roles[ActionTextRole] = "subject";
    roles[ActionTextColorRole] = "activityTextTitleColor";
    roles[ActionRole] = "type";
    roles[MessageRole] = "message";
    roles[DisplayPathRole] = "displayPath";
    roles[PathRole] = "path";
    roles[OpenablePathRole] = "openablePath";
    roles[DisplayLocationRole] = "displayLocation";
    roles[LinkRole] = "link";
    roles[PointInTimeRole] = "dateTime";
    roles[DisplayActions] = "displayActions";
    roles[ShowFileDetailsRole] = "showFileDetails";
    roles[ShareableRole] = "isShareable";
    roles[DismissableRole] = "isDismissable";
    roles[IsCurrentUserFileActivityRole] = "isCurrentUserFileActivity";
    roles[ThumbnailRole] = "thumbnail";
    roles[TalkNotificationConversationTokenRole] = "conversationToken";
    roles[TalkNotificationMessageIdRole] = "messageId";
    roles[TalkNotificationMessageSentRole] = "messageSent";
    roles[TalkNotificationUserAvatarRole] = "userAvatar";
    roles[ActivityIndexRole] = "activityIndex";
    roles[ActivityRole] = "activity";
    return roles;
}

// Returns copies in row order, so the result stays usable after the rows change.
ActivityList ActivityListModel::allConflicts() const
{
    ActivityList conflicts;
    for (const auto &activity : _rows) {
        if (activity.syncItemStatus == SyncFileItem::Conflict)
            conflicts.append(activity);
    }
    return conflicts;
}

// Builds the server path of the row's file, asks the folder manager for local files that match and
// takes the first. Empty when the row names no file, nothing local matches, or the journal marks
// the file as end-to-end encrypted.
QString ActivityListModel::localPath(const Activity &activity, const AccountPtr &account) const
{
    // After a rename the file is found under its new name, so that one is looked up.
    const QString fileName = activity.activityKind == QLatin1String("file_renamed")
        ? activity.renamedFilePath
        : activity.filePath;
    if (fileName.isEmpty())
        return {};
    auto *folderMan = FolderMan::instance();
    if (!folderMan)
        return {};
    Folder *folder = folderMan->folder(activity.folderAlias);
    // With a known folder the name counts from that folder's remote path; without one it is used
    // as it stands.
    const QString relPath = folder ? folder->remotePathTrailingSlash() + fileName : fileName;
    const QStringList candidates = folderMan->findFileInLocalFolders(relPath, account);
    if (candidates.isEmpty())
        return {};
    if (folder) {
        const QString dbName = fileName.mid(1);
        SyncJournalFileRecord record;
        // A failed journal lookup is logged and does not hide the path; only a valid record with
        // an encryption mark does.
        if (!folder->journalDb()->getFileRecord(dbName, &record)) {
            qCWarning(lcActivity) << "could not get file from local DB" << dbName;
        } else if (record.isValid()
                   && (record.isE2eEncrypted() || !record.e2eMangledName().isEmpty())) {
            return {};
        }
    }
    return candidates.first();
}

// The path as text for the row, given only when a local file matches it. It is the remote path,
// not the local one: without a folder, "/Photos/a.jpg" is shown as "Photos/a.jpg".
QVariant ActivityListModel::displayPath(const Activity &activity, const AccountPtr &account) const
{
    if (activity.filePath.isEmpty())
        return QString();
    auto *folderMan = FolderMan::instance();
    if (!folderMan)
        return QString();
    Folder *folder = folderMan->folder(activity.folderAlias);
    QString relPath
        = folder ? folder->remotePathTrailingSlash() + activity.filePath : activity.filePath;
    if (folderMan->findFileInLocalFolders(relPath, account).isEmpty())
        return QString();
    if (relPath.startsWith(QLatin1Char('/')) || relPath.startsWith(QLatin1Char('\\')))
        relPath.remove(0, 1);
    return relPath;
}

// Decides in stages: the kind of row first, then for files the sync status, then what happened to
// the file. Kinds that leave the switch get the icon the server named, or the general activity
// icon if it named none.
QString ActivityListModel::iconFor(const Activity &activity) const
{
    switch (activity.type) {
    case Activity::NotificationType:
        if (!activity.talkNotificationData.userAvatar.isEmpty())
            return svgIconPattern.arg(QStringLiteral("talk-bordered.svg"));
        // A notification without an avatar goes on to the shared ending below the switch.
        break;
    case Activity::SyncResultType:
        return svgIconPattern.arg(QStringLiteral("state-error.svg"));
    case Activity::SyncFileItemType: {
        switch (activity.syncItemStatus) {
        case SyncFileItem::FatalError:
        case SyncFileItem::NormalError:
        case SyncFileItem::DetailError:
        case SyncFileItem::BlacklistedError:
            return svgIconPattern.arg(QStringLiteral("state-error.svg"));
        case SyncFileItem::FileIgnored:
            return svgIconPattern.arg(QStringLiteral("state-info.svg"));
        case SyncFileItem::SoftError:
        case SyncFileItem::Conflict:
        case SyncFileItem::FileLocked:
        case SyncFileItem::Restoration:
        case SyncFileItem::FileNameInvalid:
        case SyncFileItem::FileNameInvalidOnServer:
        case SyncFileItem::FileNameClash:
            return svgIconPattern.arg(QStringLiteral("state-warning.svg"));
        default:
            break;
        }
        // Reached by statuses that call for no error, info or warning sign. A created file gives
        // "add-bordered.svg" with a preview and "add.svg" without; an unknown kind counts as a
        // change.
        const bool bordered = !activity.previews.isEmpty();
        QString name = QStringLiteral("change");
        if (activity.activityKind == QLatin1String("file_created"))
            name = QStringLiteral("add");
        else if (activity.activityKind == QLatin1String("file_deleted"))
            name = QStringLiteral("delete");
        return svgIconPattern.arg(
            name + (bordered ? QStringLiteral("-bordered.svg") : QStringLiteral(".svg")));
    }
    default:
        break;
    }
    if (activity.icon.isEmpty())
        return svgIconPattern.arg(QStringLiteral("activity.svg"));
    return svgIconPattern.arg(activity.icon);
}

// Long as a table is: one short case per role of the list.
QVariant ActivityListModel::data(const QModelIndex &index, int role) const
{
    // Views may ask with an index from before a change of the rows, so the range is checked before
    // _rows is read.
    if (!index.isValid() || index.row() < 0 || index.row() >= _rows.size())
        return {};

    const Activity &activity = _rows.at(index.row());
    AccountStatePtr ast = AccountManager::instance()
        ? AccountManager::instance()->account(activity.accountName)
        : AccountStatePtr();
    // In a model with an account state, a row whose account is not found by name is blank in every
    // role. Without an account state the row is answered, and the path lookups get a null account.
    if (!ast && _accountState)
        return {};
    const AccountPtr account = ast ? ast->account() : AccountPtr();

    switch (role) {
    case IconRole:
        return iconFor(activity);
    case AccountRole:
        return activity.accountName;
    case ObjectTypeRole:
        return activity.objectType;
    case ObjectIdRole:
        return activity.objectId;
    case ObjectNameRole:
        return activity.objectName;
    case ActionsLinksRole: {
        QList<QVariant> links;
        // Wrapped one by one, so that QML can read the properties of each link.
        for (const auto &link : activity.links)
            links.append(QVariant::fromValue(link));
        return links;
    }
    case ActionsLinksContextMenuRole:
        return contextMenuEntries(activity, int(maxActionButtonsCount));
    case ActionsLinksForActionButtonsRole:
        return actionButtons(activity, int(maxActionButtonsCount));
    case ActionTextRole:
        return activity.displaySubject.isEmpty() ? activity.subject : activity.displaySubject;
    case ActionTextColorRole:
        // Id -1, as on the row that leads to the Activity app, makes a row grey and leaves its
        // time empty.
        return activity.id == -1 ? QStringLiteral("#808080") : QStringLiteral("#222");
    case ActionRole:
        return actionName(activity.type);
    case MessageRole:
        return activity.message;
    case DisplayPathRole:
        return displayPath(activity, account);
    case PathRole:
    case OpenablePathRole:
        return localPath(activity, account);
    case DisplayLocationRole:
        // Cut from the shown path, so a row without a shown path has no location either.
        return locationOf(displayPath(activity, account).toString());
    case LinkRole:
        return activity.link.isEmpty() ? QString() : activity.link.toString();
    case PointInTimeRole:
        if (activity.id == -1)
            return QString();
        // Measured with the same clock that the timer uses, so a view that reads again after
        // dataChanged gets the new wording.
        return Utility::timeAgoInWords(activity.dateTime.toLocalTime(), trayNow());
    case AccountConnectedRole:
        return ast && ast->isConnected();
    case DisplayActions:
        return _displayActions;
    case ShowFileDetailsRole:
        // The cheap tests stand first: localPath searches the folders and may read the journal,
        // and this role is asked for row by row.
        return _displayActions && activity.objectType == QLatin1String("files")
            && activity.activityKind != QLatin1String("file_deleted")
            && activity.syncItemStatus != SyncFileItem::FileIgnored
            && !localPath(activity, account).isEmpty();
    case ShareableRole:
        return {};
    case DismissableRole:
        return isDismissable(activity);
    case IsCurrentUserFileActivityRole:
        return activity.isCurrentUserFileActivity;
    case ThumbnailRole:
        return thumbnail(activity);
    case TalkNotificationConversationTokenRole:
        return activity.talkNotificationData.conversationToken;
    case TalkNotificationMessageIdRole:
        return activity.talkNotificationData.messageId;
    case TalkNotificationMessageSentRole:
        return activity.talkNotificationData.messageSent;
    case TalkNotificationUserAvatarRole:
        return activity.talkNotificationData.userAvatar;
    case ActivityIndexRole:
        return index.row();
    case ActivityRole:
        return QVariant::fromValue(activity);
    default:
        return {};
    }
}

// The account state is tested first because the other two tests go through it. A server that does
// not announce activities is not asked for them.
bool ActivityListModel::activityFetchPossible() const
{
    return _accountState && _accountState->isConnected()
        && _accountState->account()->capabilities().hasActivities();
}

// Views ask this when they near the end of the list. With no window check set the answer is no,
// whereas timeTextsShown takes a missing check as an open window.
bool ActivityListModel::canFetchMore(const QModelIndex &) const
{
    const bool windowOpen = trayWindowOpenCheck() && trayWindowOpenCheck()();
    return _accountState && _accountState->isConnected() && windowOpen && !_doneFetching
        && !_currentlyFetching;
}

void ActivityListModel::fetchMore(const QModelIndex &)
{
    if (activityFetchPossible())
        startFetchJob();
}

// Starts again from the first page but keeps the rows and the ids already presented.
// ingestActivities drops what is known, so a refresh does not show an activity twice.
void ActivityListModel::slotRefreshActivity()
{
    _doneFetching = false;
    _currentItem = 0;
    _showMoreActivitiesEntry = false;
    // When no fetch is possible now, _doneFetching is set so that canFetchMore says no until the
    // next refresh.
    if (activityFetchPossible())
        startFetchJob();
    else
        _doneFetching = true;
}

// May be called repeatedly: once server activities are there or a request is under way, it does
// nothing.
void ActivityListModel::slotRefreshActivityInitial()
{
    if (!_serverActivities.isEmpty() || _currentlyFetching)
        return;
    slotRefreshActivity();
}

void ActivityListModel::startFetchJob()
{
    if (!_accountState || !_accountState->isConnected() || _currentlyFetching)
        return;
    auto *job = new JsonApiJob(_accountState->account(),
                               QStringLiteral("ocs/v2.php/apps/activity/api/v2/activity"), this);
    connect(job, &JsonApiJob::jsonReceived, this, &ActivityListModel::activitiesReceived);
    QUrlQuery params;
    params.addQueryItem(QStringLiteral("previews"), QStringLiteral("true"));
    // 0 asks for the first page; afterwards this is the id of the last activity taken in, so that
    // the next page continues from there.
    params.addQueryItem(QStringLiteral("since"), QString::number(_currentItem));
    params.addQueryItem(QStringLiteral("limit"), QString::number(pageSize));
    job->addQueryParams(params);
    if (!_currentlyFetching) {
        // Set before the call below, which puts the placeholder in only while this flag is on and
        // the list is empty.
        _currentlyFetching = true;
        insertOrRemoveDummyFetchingActivity();
    }
    qCInfo(lcActivity) << "Start fetching activities for " << accountDisplayName();
    job->start();
}

void ActivityListModel::activitiesReceived(const QJsonDocument &json, int statusCode)
{
    // A missing key at any level ends in an empty array, so a reply without data counts as the end
    // of the list.
    const QJsonArray activities = json.object()
                                      .value(QStringLiteral("ocs"))
                                      .toObject()
                                      .value(QStringLiteral("data"))
                                      .toArray();
    // The account state can be taken away while the request runs, and ingestActivities reads
    // through it without a test.
    if (!_accountState)
        return;
    if (activities.isEmpty())
        _doneFetching = true;
    // Ends the waiting before the page is taken in, so the placeholder is gone when the new rows
    // are appended behind whatever else is there.
    if (_currentlyFetching) {
        _currentlyFetching = false;
        insertOrRemoveDummyFetchingActivity();
    }
    ingestActivities(activities);
    emit activityJobStatusCode(statusCode);
}

// Takes in one page and needs an account state. Known ids are skipped; the rest are collected and
// added in one go, so the views see a single insertion per page.
void ActivityListModel::ingestActivities(const QJsonArray &activities)
{
    // Fixed once, so that the whole page is measured against the same moment.
    const QDateTime limit = QDateTime::currentDateTime().addDays(-oldActivityDays);
    const AccountPtr account = _accountState->account();
    ActivityList list;
    for (const auto &value : activities) {
        const Activity activity = Activity::fromServerJson(value.toObject(), account);
        if (_presentedActivityIds.contains(activity.id))
            continue;
        list.append(activity);
        _presentedActivityIds.insert(activity.id);
        _currentItem = int(activity.id);
        // Tested after the activity was collected, so the one that meets a limit is still shown
        // and is the last: with old activities hidden, the first one past the age limit appears
        // and those behind it do not.
        if (_presentedActivityIds.size() >= maxServerActivities
            || (_hideOldActivities && activity.dateTime < limit)) {
            _showMoreActivitiesEntry = true;
            _doneFetching = true;
            break;
        }
    }
    if (!list.isEmpty()) {
        // The order matters: the entry for more activities goes in after the page, to stand last.
        // _serverActivities gets the page without that entry, since slotRefreshActivityInitial
        // takes it as the sign that server activities were loaded.
        addEntriesToActivityList(list);
        appendMoreActivitiesAvailableEntry();
        _serverActivities.append(list);
    }
}

// The placeholder rows carry this as their account name, and data() looks up the account by that
// field.
QString ActivityListModel::accountDisplayName() const
{
    return _accountState ? _accountState->account()->displayName() : QString();
}

void ActivityListModel::appendMoreActivitiesAvailableEntry()
{
    // Looks at the last row only, which keeps repeated calls from stacking the entry while it
    // still stands at the end.
    if (!_showMoreActivitiesEntry || _rows.isEmpty()
        || _rows.last().objectType == moreActivitiesObjectType)
        return;
    Activity more;
    more.type = Activity::DummyMoreActivitiesAvailableType;
    more.accountName = accountDisplayName();
    more.id = -1;
    more.objectType = moreActivitiesObjectType;
    more.subject = tr("For more activities please open the Activity app.");
    more.dateTime = QDateTime::currentDateTime();
    if (_accountState) {
        // The link stays empty when the account does not offer the app.
        if (auto *app = _accountState->findApp(QStringLiteral("activity")))
            more.link = app->url();
    }
    addEntriesToActivityList({more});
}

// The placeholder goes in only when the list is empty, so it is row 0 and is looked for only
// there. A notification that arrives during the fetch lands behind it and does not hide it.
void ActivityListModel::insertOrRemoveDummyFetchingActivity()
{
    if (_currentlyFetching && _rows.isEmpty()) {
        // Kept as a member because the removal finds its row by comparing kind, id and account
        // name with this value.
        _fetchingActivity = Activity();
        _fetchingActivity.type = Activity::DummyFetchingActivityType;
        _fetchingActivity.accountName = accountDisplayName();
        _fetchingActivity.id = -2;
        _fetchingActivity.objectType = fetchingObjectType;
        _fetchingActivity.subject = tr("Fetching activities …");
        _fetchingActivity.dateTime = QDateTime::currentDateTime();
        _fetchingActivity.icon
            = QStringLiteral("image://svgimage-custom-color/change-bordered.svg/");
        addEntriesToActivityList({_fetchingActivity});
    } else if (!_currentlyFetching && _rows.isEmpty()) {
        return;
    } else if (!_rows.isEmpty() && _rows.first().objectType == fetchingObjectType) {
        removeActivityFromActivityList(_fetchingActivity);
    }
}

void ActivityListModel::setAndRefreshCurrentlyFetching(bool value)
{
    if (_currentlyFetching == value)
        return;
    _currentlyFetching = value;
    insertOrRemoveDummyFetchingActivity();
}

void ActivityListModel::addEntriesToActivityList(const ActivityList &activityList)
{
    // An empty list must not reach beginInsertRows, whose last row would then lie before its
    // first.
    if (activityList.isEmpty())
        return;
    const int start = int(_rows.size());
    // Both ends are inclusive: three entries added to five rows are announced as 5 to 7.
    // endInsertRows makes the constructor's handler read the new rows, so they have to be in _rows
    // by then.
    beginInsertRows({}, start, start + int(activityList.size()) - 1);
    _rows.append(activityList);
    endInsertRows();
    updateHasSyncConflicts();
}

// After removals too: a tray that offers to resolve conflicts which are gone opens an empty
// list.
void ActivityListModel::updateHasSyncConflicts()
{
    const bool conflicts = std::any_of(_rows.cbegin(), _rows.cend(), [](const Activity &a) {
        return a.syncItemStatus == SyncFileItem::Conflict;
    });
    // Announced only when the answer flips; a second conflict beside the first sends nothing.
    if (conflicts != _hasSyncConflicts) {
        _hasSyncConflicts = conflicts;
        emit hasSyncConflictsChanged();
    }
}

void ActivityListModel::addNotificationToActivityList(const Activity &activity)
{
    qCDebug(lcActivity) << "Notification successfully added to the notification list: "
                        << activity.subject;
    addEntriesToActivityList({activity});
    for (const auto &link : activity.links) {
        // A notification that offers nothing but a deletion does not count as interactive.
        if (link.verb == "POST" || link.verb == "REPLY" || link.verb == "WEB")
            emit interactiveActivityReceived();
    }
}

void ActivityListModel::addSyncFileItemToActivityList(const Activity &activity)
{
    qCDebug(lcActivity) << "Successfully added to the activity list: " << activity.subject;
    addEntriesToActivityList({activity});
}

void ActivityListModel::addErrorToActivityList(const Activity &activity, ErrorType type)
{
    // Sync errors are shown at once. A network error is dropped while _disconnectedSinceMs is
    // negative, which means connected, and until more than networkErrorAfterMs has passed since
    // the loss, so a short interruption leaves no row.
    const bool shown = type == SyncError
        || (type == NetworkError && _disconnectedSinceMs >= 0
            && TrayClock::steadyNowMs() - _disconnectedSinceMs > networkErrorAfterMs);
    if (!shown)
        return;
    qCDebug(lcActivity) << "Error successfully added to the notification list: " << enumName(type)
                        << activity.message << activity.subject
                        << enumName(activity.folderSyncStatus) << enumName(activity.syncItemStatus);
    // A copy, since a network error gets a general subject; its message is kept.
    Activity row = activity;
    if (type == NetworkError)
        row.subject = tr("Network error occurred: client will retry syncing.");
    addEntriesToActivityList({row});
    // Newest first, while the visible rows grow at the end.
    _errorActivities.prepend(row);
}

void ActivityListModel::addIgnoredFileToList(const Activity &newActivity)
{
    qCInfo(lcActivity) << "First checking for duplicates then add file to the notification list "
                          "of ignored files: "
                       << newActivity.filePath;
    if (_ignoredFileActivities.isEmpty()) {
        // The first ignored file brings in a row with a general subject instead of its own. The
        // unaltered activity is kept below, and later calls compare their path with it.
        _ignoredFilesActivity = newActivity;
        _ignoredFilesActivity.subject
            = tr("Files from the ignore list as well as symbolic links are not synced.");
        addEntriesToActivityList({_ignoredFilesActivity});
        _ignoredFileActivities.append(newActivity);
        return;
    }
    for (const auto &ignored : std::as_const(_ignoredFileActivities)) {
        if (ignored.filePath == newActivity.filePath)
            return;
    }
    _ignoredFilesActivity.message += QStringLiteral(", ") + newActivity.filePath;
}

void ActivityListModel::removeActivityFromActivityList(int row)
{
    if (row < 0 || row >= _rows.size())
        return;
    // The copy is needed: the other overload reads the activity's type after it has removed the
    // row, when a reference into _rows would no longer lead to it.
    removeActivityFromActivityList(Activity(_rows.at(row)));
}

void ActivityListModel::removeActivityFromActivityList(const Activity &activity)
{
    // Finds the first row of equal kind, id and account name. A row that is not in the list is no
    // error, and the list of errors is still tidied below.
    const auto index = _rows.indexOf(activity);
    if (index >= 0) {
        beginRemoveRows({}, int(index), int(index));
        _rows.removeAt(index);
        endRemoveRows();
        updateHasSyncConflicts();
    }
    if (activity.type == Activity::SyncResultType || activity.type == Activity::SyncFileItemType) {
        const auto errorIndex = _errorActivities.indexOf(activity);
        if (errorIndex >= 0)
            _errorActivities.removeAt(errorIndex);
    }
}

// Chat and call rows that the new list no longer holds count as seen and are removed; other rows
// are left alone.
void ActivityListModel::checkAndRemoveSeenActivities(const ActivityList &newActivities)
{
    // Collected first and removed afterwards, because a removal inside the loop would change the
    // list being walked.
    ActivityList seen;
    for (const auto &activity : std::as_const(_rows)) {
        const bool chatOrCall = activity.objectType == QLatin1String("chat")
            || activity.objectType == QLatin1String("call");
        if (chatOrCall && !newActivities.contains(activity))
            seen.append(activity);
    }
    for (const auto &activity : std::as_const(seen))
        removeActivityFromActivityList(activity);
}

void ActivityListModel::slotRemoveAccount()
{
    beginResetModel();
    _rows.clear();
    _serverActivities.clear();
    // Sends modelReset, on which the constructor's handler drops the time entries and stops the
    // timer.
    endResetModel();
    updateHasSyncConflicts();
    // Forgotten together with the rows; otherwise the next fetch would skip these activities as
    // already shown.
    _presentedActivityIds.clear();
    if (_currentlyFetching) {
        _currentlyFetching = false;
        insertOrRemoveDummyFetchingActivity();
    }
    _doneFetching = false;
    _currentItem = 0;
    _showMoreActivitiesEntry = false;
}

void ActivityListModel::setAccountState(AccountState *state)
{
    if (state == _accountState)
        return;
    _accountState = state;
    emit accountStateChanged();
    if (_accountState) {
        connect(_accountState, &AccountState::stateChanged, this,
                &ActivityListModel::accountStateHasChanged);
        // Starting from "not connected" makes the next report of a connected account count as a
        // change in accountStateHasChanged.
        _accountConnected = false;
    }
}

// With no check set the times count as shown, so a model used without a tray window keeps them
// current.
bool ActivityListModel::timeTextsShown() const
{
    return !trayWindowOpenCheck() || trayWindowOpenCheck()();
}

// Inserts one entry per new row and moves those behind: for new rows 2 and 3 in a list of four,
// the former entries 2 and 3 become 4 and 5. The rows must be taken in ascending order, so that
// each insertion lies within the list or at its end.
void ActivityListModel::noteTimeTextChanges(int first, int last)
{
    const QDateTime now = trayNow();
    const Utility::TimeAgoChanges changes(now);
    for (int row = first; row <= last; ++row) {
        TimeText text;
        text.originMs = timeTextOriginMs(_rows.at(row));
        text.changesAtMs = text.originMs == neverMs ? neverMs : changes.nextChangeMs(text.originMs);
        _timeTexts.insert(row, text);
        // Can only bring the next change nearer; the older rows keep their own moments and need no
        // second look.
        _nextTimeTextChangeMs = std::min(_nextTimeTextChangeMs, text.changesAtMs);
    }
    startTimeTextTimer(now.toMSecsSinceEpoch());
}

void ActivityListModel::startTimeTextTimer(qint64 nowMs)
{
    // While the window is closed nothing runs, but the next moment stays noted.
    if (_nextTimeTextChangeMs == neverMs || !timeTextsShown()) {
        _timeTextTimer.stop();
        return;
    }
    // The first step of the grid at or after the change: the changes of many rows and of all
    // models come together at a few moments a minute.
    const qint64 step = (_nextTimeTextChangeMs + timeTextStepMs - 1) / timeTextStepMs;
    // If the grid were 10000 ms, a change at 23456 would fall on step 3 and be due at 30000, and
    // one at exactly 30000 would stay there. The moment is never rounded down, since the text
    // would then still read as before.
    const qint64 due = step * timeTextStepMs;
    // A moment already past gives 0 and fires as soon as the event loop runs. One further off than
    // INT_MAX ms, about 24.8 days, is cut; the timer then runs out early, finds nothing changed
    // and is started again.
    _timeTextTimer.start(int(std::clamp<qint64>(due - nowMs, 0, INT_MAX)));
}

// Goes through the entries once, renews those that are due, starts the timer for the nearest
// moment left and then tells the views. It also serves when the window opens.
void ActivityListModel::slotTimeTextsChanged()
{
    if (!timeTextsShown()) {
        _timeTextTimer.stop();
        return;
    }
    const QDateTime now = trayNow();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const Utility::TimeAgoChanges changes(now);
    // Runs of neighbouring rows whose time reads otherwise now, each announced once.
    QList<std::pair<int, int>> changed;
    // Worked out from nothing, which also sheds a moment that belonged to a row since removed.
    qint64 next = neverMs;
    for (int row = 0; row < _timeTexts.size(); ++row) {
        TimeText &text = _timeTexts[row];
        // Rows without a shown time hold neverMs and do not pass this test.
        if (text.changesAtMs <= nowMs) {
            text.changesAtMs = changes.nextChangeMs(text.originMs);
            // Changed rows 2, 3, 4 and 7 become the runs 2 to 4 and 7 to 7, so two signals go out
            // instead of four.
            if (!changed.isEmpty() && changed.last().second == row - 1)
                changed.last().second = row;
            else
                changed.append({row, row});
        }
        next = std::min(next, text.changesAtMs);
    }
    _nextTimeTextChangeMs = next;
    startTimeTextTimer(nowMs);
    // Sent last, with the entries and the timer already up to date: a receiver may change the
    // rows, which would alter _timeTexts in the middle of the loop above.
    for (const auto &[first, last] : std::as_const(changed)) {
        // An earlier signal of this loop may have led to rows being removed, so the run must still
        // lie within the list.
        if (last < _rows.size())
            emit dataChanged(index(first), index(last), {PointInTimeRole});
    }
}

// Changes that fell due while the window was closed now lie in the past, so the pass over the
// entries picks them up without extra bookkeeping.
void ActivityListModel::slotTrayWindowOpenChanged()
{
    // Opening brings the times up to date at once; closed, nothing is timed.
    if (timeTextsShown())
        slotTimeTextsChanged();
    else
        _timeTextTimer.stop();
}

void ActivityListModel::accountStateHasChanged()
{
    if (!_accountState)
        return;
    const bool connected = _accountState->isConnected();
    // Only a switch between connected and not connected counts. A further report of a lost
    // connection ends here, so the moment of the loss is not moved forward.
    if (connected == _accountConnected)
        return;
    // -1 means connected; otherwise this is the moment from which addErrorToActivityList measures
    // how long the connection has been gone, so both must use the same clock.
    if (connected)
        _disconnectedSinceMs = -1;
    else
        _disconnectedSinceMs = TrayClock::steadyNowMs();
    _accountConnected = connected;
}

} // namespace ZAV

#include "activitylistmodel.moc"
