#pragma once

#include <QSortFilterProxyModel>

namespace ZAV {

class ActivityListModel;

// The order of the tray's activity list: rows the user can act on first, then security notices,
// sync errors and problem files, then by kind and newest first; the fetching row pinned to the
// top and the "more activities" row to the bottom.
class SortedActivityListModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit SortedActivityListModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *sourceModel) override;

protected:
    bool lessThan(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const override;

private:
    // The tray's own model, whose records are compared where they are; other models give
    // theirs through the activity role.
    const ActivityListModel *_activities = nullptr;
    // Set while the source announces new relative times and nothing else.
    bool _onlyTimeTextsChanging = false;
    QMetaObject::Connection _beforeDataChanged;
    QMetaObject::Connection _afterDataChanged;
    QMetaObject::Connection _rowsComing;
};

} // namespace ZAV
