/*
 * Limits the add-folder row to the area the delegate gives for its button, so that the tree's
 * geometry and its hit test agree.
 */
#include "settings/folderstatusview.h"

#include "settings/folderstatusdelegate.h"
#include "settings/folderstatusmodel.h"

namespace ZAV {

FolderStatusView::FolderStatusView(QWidget *parent)
    : QTreeView(parent)
{ }

QRect FolderStatusView::visualRect(const QModelIndex &index) const
{
    const QRect rect = QTreeView::visualRect(index);
    if (index.data(FolderStatusModel::AddFolderButtonRole).toBool())
        return FolderStatusDelegate::addFolderButtonArea(rect, layoutDirection());
    return rect;
}

QModelIndex FolderStatusView::indexAt(const QPoint &point) const
{
    const QModelIndex index = QTreeView::indexAt(point);
    // Where no row lies, the index is invalid and its data reads as false, so it is returned
    // unchanged.
    if (index.data(FolderStatusModel::AddFolderButtonRole).toBool()
        && !visualRect(index).contains(point))
        return {};
    return index;
}

} // namespace ZAV
