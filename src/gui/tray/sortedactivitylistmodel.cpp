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

// True when the left row is shown above the right one.
bool isAbove(const Activity &left, const Activity &right)
{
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

} // namespace

SortedActivityListModel::SortedActivityListModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    sort(0, Qt::AscendingOrder);
}

void SortedActivityListModel::setSourceModel(QAbstractItemModel *sourceModel)
{
    if (sourceModel == this->sourceModel())
        return;
    disconnect(_beforeDataChanged);
    disconnect(_afterDataChanged);
    disconnect(_rowsComing);
    _activities = qobject_cast<const ActivityListModel *>(sourceModel);
    // The base class checks every changed row against its neighbours, whatever roles changed.
    // New relative times move no row: while the source announces only those (this connection
    // is served before the base class's, the one below after it), the rows compare as equal,
    // which keeps them where they are without reading a record.
    if (sourceModel) {
        _beforeDataChanged
            = connect(sourceModel, &QAbstractItemModel::dataChanged, this,
                      [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                          _onlyTimeTextsChanging
                              = roles == QList<int>{ActivityListModel::PointInTimeRole};
                      });
    }
    QSortFilterProxyModel::setSourceModel(sourceModel);
    if (sourceModel) {
        const auto placeRows = [this] { _onlyTimeTextsChanging = false; };
        _afterDataChanged = connect(sourceModel, &QAbstractItemModel::dataChanged, this, placeRows);
        // A row that comes meanwhile (from whoever hears of the new times) is placed by its
        // record.
        _rowsComing
            = connect(sourceModel, &QAbstractItemModel::rowsAboutToBeInserted, this, placeRows);
    }
}

bool SortedActivityListModel::lessThan(const QModelIndex &sourceLeft,
                                       const QModelIndex &sourceRight) const
{
    if (_onlyTimeTextsChanging || !sourceLeft.isValid() || !sourceRight.isValid())
        return false;
    if (_activities && sourceLeft.model() == _activities && sourceRight.model() == _activities) {
        const Activity *left = _activities->activityAt(sourceLeft.row());
        const Activity *right = _activities->activityAt(sourceRight.row());
        return left && right && isAbove(*left, *right);
    }
    return isAbove(sourceLeft.data(ActivityListModel::ActivityRole).value<Activity>(),
                   sourceRight.data(ActivityListModel::ActivityRole).value<Activity>());
}

} // namespace ZAV
