/*
 * Orders tree rows by byte count while the size column sorts, and by Qt's own comparison
 * otherwise.
 */
#include "folderwizard/selectivesynctreeviewitem.h"

#include <QTreeWidget>

namespace ZAV {

bool SelectiveSyncTreeViewItem::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *tree = treeWidget();
    // A row without a stored size counts as 0.
    if (tree && tree->sortColumn() == 1)
        return data(1, Qt::UserRole).toLongLong() < other.data(1, Qt::UserRole).toLongLong();
    return QTreeWidgetItem::operator<(other);
}

} // namespace ZAV
