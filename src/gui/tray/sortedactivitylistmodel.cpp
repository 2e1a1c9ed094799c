#include "tray/sortedactivitylistmodel.h"

#include "tray/activity.h"
#include "tray/activitylistmodel.h"

namespace ZAV {

namespace {

struct ActionFlags
{
    bool post = false;
    bool reply = false;
    bool web = false;
    bool remove = false;
};

ActionFlags actionFlags(const Activity &activity)
{
    ActionFlags flags;
    for (const auto &link : activity.links) {
        flags.post |= link.verb == "POST";
        flags.reply |= link.verb == "REPLY";
        flags.web |= link.verb == "WEB";
        flags.remove |= link.verb == "DELETE";
    }
    return flags;
}

bool isSyncResultError(const Activity &activity)
{
    return activity.folderSyncStatus == SyncResult::Problem
        || activity.folderSyncStatus == SyncResult::Error
        || activity.folderSyncStatus == SyncResult::SetupError;
}

bool isFileProblem(const Activity &activity)
{
    return activity.syncItemStatus != SyncFileItem::NoStatus
        && activity.syncItemStatus != SyncFileItem::Success;
}

} // namespace

SortedActivityListModel::SortedActivityListModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    sort(0, Qt::AscendingOrder);
}

bool SortedActivityListModel::lessThan(const QModelIndex &sourceLeft,
                                       const QModelIndex &sourceRight) const
{
    if (!sourceLeft.isValid() || !sourceRight.isValid())
        return false;

    const auto left = sourceLeft.data(ActivityListModel::ActivityRole).value<Activity>();
    const auto right = sourceRight.data(ActivityListModel::ActivityRole).value<Activity>();

    // The placeholders are pinned whatever the other rows hold.
    if (left.type == Activity::DummyFetchingActivityType
        || right.type == Activity::DummyFetchingActivityType)
        return left.type == Activity::DummyFetchingActivityType && right.type != left.type;
    if (left.type == Activity::DummyMoreActivitiesAvailableType
        || right.type == Activity::DummyMoreActivitiesAvailableType)
        return right.type == Activity::DummyMoreActivitiesAvailableType && right.type != left.type;

    // For each flag the row that has it comes first; the first differing flag decides.
    const ActionFlags l = actionFlags(left);
    const ActionFlags r = actionFlags(right);
    const bool leftKeys[] = {l.post,
                             l.reply,
                             l.web,
                             l.remove,
                             left.activityKind == QLatin1String("security"),
                             isSyncResultError(left),
                             isFileProblem(left)};
    const bool rightKeys[] = {r.post,
                              r.reply,
                              r.web,
                              r.remove,
                              right.activityKind == QLatin1String("security"),
                              isSyncResultError(right),
                              isFileProblem(right)};
    for (size_t i = 0; i < std::size(leftKeys); ++i) {
        if (leftKeys[i] != rightKeys[i])
            return leftKeys[i];
    }

    if (left.type != right.type)
        return left.type < right.type;
    if (left.folderSyncStatus != right.folderSyncStatus)
        return left.folderSyncStatus < right.folderSyncStatus;
    if (left.syncItemStatus != right.syncItemStatus)
        return left.syncItemStatus < right.syncItemStatus;
    return left.dateTime > right.dateTime;
}

} // namespace ZAV
