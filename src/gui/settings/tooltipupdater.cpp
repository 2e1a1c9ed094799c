/*
 * Refreshes a visible tool tip by remembering where it was requested and showing it again there
 * with new text when the model reports a change.
 */
#include "settings/tooltipupdater.h"

#include <QCursor>
#include <QHelpEvent>
#include <QToolTip>
#include <QTreeView>

namespace ZAV {

ToolTipUpdater::ToolTipUpdater(QTreeView *treeView)
    : QObject(treeView)
    , _treeView(treeView)
{
    // The model is taken once, here, so the view must already have one.
    connect(_treeView->model(), &QAbstractItemModel::dataChanged, this,
            &ToolTipUpdater::dataChanged);
    _treeView->viewport()->installEventFilter(this);
}

bool ToolTipUpdater::eventFilter(QObject *, QEvent *ev)
{
    if (ev->type() == QEvent::ToolTip)
        _toolTipPos = static_cast<QHelpEvent *>(ev)->globalPos();
    // False lets the event travel on to the view, which shows the tip itself.
    return false;
}

void ToolTipUpdater::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                 const QList<int> &roles)
{
    if (!QToolTip::isVisible() || !roles.contains(Qt::ToolTipRole) || _toolTipPos.isNull())
        return;
    const QModelIndex index
        = _treeView->indexAt(_treeView->viewport()->mapFromGlobal(QCursor::pos()));
    // A change of one row that is not the one under the mouse leaves the tip alone.
    if (topLeft == bottomRight && index != topLeft)
        return;
    // The remembered position is reused so that the tip does not jump to the mouse.
    QToolTip::showText(_toolTipPos, _treeView->model()->data(index, Qt::ToolTipRole).toString());
}

} // namespace ZAV
