#pragma once

#include <QTreeView>

namespace ZAV {

// The folder list of an account's settings page: a tree in which only the button part of the
// row that adds a folder can be hit, so that a click beside the button selects nothing.
class FolderStatusView : public QTreeView
{
    Q_OBJECT

public:
    explicit FolderStatusView(QWidget *parent = nullptr);

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
};

} // namespace ZAV
