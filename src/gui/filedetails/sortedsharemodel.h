#pragma once

#include <QLoggingCategory>
#include <QSortFilterProxyModel>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcSortedShareModel)

// The order of the share rows: the link placeholder, the link shares by label, the secure
// file-drop placeholder, then the recipients grouped by kind and by their display text, and
// the internal link last. Filters nothing.
class SortedShareModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit SortedShareModel(QObject *parent = nullptr);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

} // namespace ZAV
