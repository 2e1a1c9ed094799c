#pragma once

#include <QSortFilterProxyModel>

namespace ZAV {

// The order of the tray's activity list: rows the user can act on first, then security notices,
// sync errors and problem files, then by kind and newest first; the fetching row pinned to the
// top and the "more activities" row to the bottom.
class SortedActivityListModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit SortedActivityListModel(QObject *parent = nullptr);

protected:
    bool lessThan(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const override;
};

} // namespace ZAV
