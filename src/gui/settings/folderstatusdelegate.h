#pragma once

#include <QIcon>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace ZAV {

// Paints the folder list of an account's settings page: each folder row as a block with its
// status icon, bold name, a sync line and the local path (or a progress bar and its text while
// syncing), coloured boxes for conflicts, errors and notes, and an options button; the row
// that adds a folder as a push button. Server folder rows and label rows are painted as plain
// items.
class FolderStatusDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    FolderStatusDelegate();

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the add button, the message boxes and the options button lie in a row.
    static QRect addFolderButtonArea(QRect within, Qt::LayoutDirection direction);
    static QRect messageBoxesArea(QRect within);
    static QRect folderMenuButtonArea(QRect within, Qt::LayoutDirection direction);

    // The height of a folder row without message boxes, for the font.
    static int folderRowBaseHeight(const QFont &font);
    static QFont headerFont(const QFont &font);

    // The colour of the lines of a message box on its fill: white where it reads (at least
    // 4.5:1), black on a fill too light for white.
    static QColor messageTextColour(const QColor &fill);

public slots:
    void slotStyleChanged();

private:
    static QString addFolderText();
    static QSize addFolderButtonSize();
    void paintAddFolderRow(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const;
    void paintFolderRow(QPainter *painter, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const;

    QPersistentModelIndex _pressedIndex;
    QIcon _iconMore;
};

} // namespace ZAV
