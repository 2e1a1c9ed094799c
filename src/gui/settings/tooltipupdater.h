#pragma once

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPoint>

class QTreeView;

namespace ZAV {

// Keeps an open tool tip of a tree view up to date: when the model changes the tool tip of
// the row under the mouse, the tip shows the new text in place.
class ToolTipUpdater : public QObject
{
    Q_OBJECT

public:
    explicit ToolTipUpdater(QTreeView *treeView);

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

private slots:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles);

private:
    QTreeView *_treeView;
    QPoint _toolTipPos;
};

} // namespace ZAV
