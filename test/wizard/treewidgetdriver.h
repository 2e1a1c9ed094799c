#pragma once

#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

// A user's hands on the folder trees of the wizards: finding a folder's row, clicking it, its
// check box and its expander.
namespace TreeWidgetDriver {

// The row of a folder path below the top item, by the names shown ("" is the top item).
QTreeWidgetItem *itemAt(QTreeWidget *tree, const QString &path);
QStringList childNames(const QTreeWidgetItem *item);

// A click on the row's text, which makes it the current row.
void clickItem(QTreeWidget *tree, QTreeWidgetItem *item);
// A click on the row's check box, where the view draws it.
void clickCheckBox(QTreeWidget *tree, QTreeWidgetItem *item);
// The row clicked and opened with the arrow key; true when it is open then.
bool expandByUser(QTreeWidget *tree, QTreeWidgetItem *item);

} // namespace TreeWidgetDriver
