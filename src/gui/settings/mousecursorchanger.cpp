/*
 * Watches hover moves as an event filter and sets the folder list's cursor from the row and the
 * area under the mouse. It only observes: events go on to the base filter and are not consumed
 * here.
 */
#include "settings/mousecursorchanger.h"

#include "settings/folderstatusdelegate.h"
#include "settings/folderstatusmodel.h"

#include <QCursor>
#include <QEvent>
#include <QTreeView>

namespace ZAV {

MouseCursorChanger::MouseCursorChanger(QTreeView *folderList, FolderStatusModel *model,
                                       QObject *parent)
    : QObject(parent)
    , _folderList(folderList)
    , _model(model)
{ }

bool MouseCursorChanger::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::HoverMove) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        // indexAt and visualRect both work in viewport coordinates, so the global cursor position
        // is mapped there first. Over empty space the index is invalid and the arrow stays.
        const QPoint pos = _folderList->viewport()->mapFromGlobal(QCursor::pos());
        const QModelIndex index = _folderList->indexAt(pos);
        if (index.isValid() && _model->rowKind(index) == FolderStatusModel::FolderRow) {
            const QRect rect = _folderList->visualRect(index);
            if (FolderStatusDelegate::messageBoxesArea(rect).contains(pos)
                || FolderStatusDelegate::folderMenuButtonArea(rect, _folderList->layoutDirection())
                       .contains(pos))
                shape = Qt::PointingHandCursor;
        }
        _folderList->setCursor(shape);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ZAV
