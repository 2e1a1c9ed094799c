#pragma once

#include <QObject>

class QTreeView;

namespace ZAV {

class FolderStatusModel;

// Shows the pointing hand while the mouse is over the parts of a folder row that open
// something (its message boxes and its options button), the arrow elsewhere.
class MouseCursorChanger : public QObject
{
    Q_OBJECT

public:
    MouseCursorChanger(QTreeView *folderList, FolderStatusModel *model, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTreeView *_folderList;
    FolderStatusModel *_model;
};

} // namespace ZAV
