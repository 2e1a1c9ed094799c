/*
 * Finds rows in a tree widget and works them with simulated mouse and key events, so the tree
 * reacts as it does to a user. The clicks scroll to the row first and then aim at its rectangle in
 * the viewport. Opening a row builds on the click, because the arrow key acts on the current row.
 */
#include "treewidgetdriver.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>

namespace TreeWidgetDriver {

QTreeWidgetItem *itemAt(QTreeWidget *tree, const QString &path)
{
    QTreeWidgetItem *item = tree->topLevelItem(0);
    if (path.isEmpty() || !item)
        return item;
    const QStringList names = path.split(QLatin1Char('/'));
    for (const QString &name : names) {
        QTreeWidgetItem *found = nullptr;
        // A name that is not found makes the item null, and the remaining names then keep it null.
        // Among rows of the same name the last one wins.
        for (int i = 0; item && i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == name)
                found = item->child(i);
        }
        item = found;
    }
    return item;
}

QStringList childNames(const QTreeWidgetItem *item)
{
    QStringList names;
    for (int i = 0; item && i < item->childCount(); ++i)
        names.append(item->child(i)->text(0));
    return names;
}

void clickItem(QTreeWidget *tree, QTreeWidgetItem *item)
{
    tree->scrollToItem(item);
    const QRect row = tree->visualItemRect(item);
    // On the name, right of the check box and the icon.
    const QPoint point(qMin(row.left() + 60, row.right() - 2), row.center().y());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, point);
}

void clickCheckBox(QTreeWidget *tree, QTreeWidgetItem *item)
{
    tree->scrollToItem(item);
    const QRect row = tree->visualItemRect(item);
    QStyleOptionViewItem option;
    option.initFrom(tree);
    // The style places the check box from this option, so its rectangle, features and icon size
    // have to match what the view draws.
    option.rect
        = QRect(row.left(), row.top(),
                tree->header()->sectionViewportPosition(0) + tree->columnWidth(0) - row.left(),
                row.height());
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay
        | QStyleOptionViewItem::HasDecoration;
    const int iconSize = tree->style()->pixelMetric(QStyle::PM_SmallIconSize);
    option.decorationSize
        = tree->iconSize().isValid() ? tree->iconSize() : QSize(iconSize, iconSize);
    option.text = item->text(0);
    option.checkState = item->checkState(0);
    const QRect check
        = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, check.center());
}

bool expandByUser(QTreeWidget *tree, QTreeWidgetItem *item)
{
    clickItem(tree, item);
    if (tree->currentItem() != item)
        return false;
    QTest::keyClick(tree, Qt::Key_Right);
    return item->isExpanded();
}

} // namespace TreeWidgetDriver
