#pragma once

#include <QTreeWidgetItem>

namespace ZAV {

// A server folder in the selective-sync tree: its name and check state in column 0, its size in
// column 1, whose user-role data is the size in bytes so that the column sorts by bytes.
class SelectiveSyncTreeViewItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem &other) const override;
};

} // namespace ZAV
