/*
 * Draws and measures the rows of a view over FolderStatusModel: folder rows with icon, texts,
 * message boxes and menu button, and the row with the button that adds a folder; the other rows
 * are left to QStyledItemDelegate. The layout is computed twice, as a height in sizeHint() and as
 * rectangles in paintFolderRow(), so a change to one needs the same change in the other.
 * Rectangles are worked out left to right and mirrored for right-to-left layouts with
 * QStyle::visualRect(). editorEvent() keeps the pressed index, which paintAddFolderRow() reads to
 * draw its button sunken.
 */
#include "folderstatusdelegate.h"

#include "config/theme.h"
#include "folderstatusmodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace ZAV {

namespace {

// What the parts of a folder row are measured in.
struct RowMetrics
{
    // The spacing derives from two font heights, so a row scales with its font. With a header
    // height of 20 and a text height of 16, headerMargin is 10 and margin is 4; the worked numbers
    // further down use these values.
    explicit RowMetrics(const QFont &font)
        : subFont(font)
        , errorFont(font)
        , progressFont(font)
        , header(FolderStatusDelegate::headerFont(font))
    {
        progressFont.setPointSize(font.pointSize() - 2);
        const QFontMetrics headerMetrics(header);
        const QFontMetrics subMetrics(subFont);
        headerHeight = headerMetrics.height();
        subHeight = subMetrics.height();
        headerMargin = headerHeight / 2;
        margin = subHeight / 4;
    }

    QFont subFont;
    QFont errorFont;
    QFont progressFont;
    QFont header;
    int headerHeight = 0;
    int subHeight = 0;
    int headerMargin = 0;
    int margin = 0;
};

QStyle *appStyle()
{
    return QApplication::style();
}

} // namespace

FolderStatusDelegate::FolderStatusDelegate()
    : QStyledItemDelegate()
{
    slotStyleChanged();
}

// The constructor calls this too, so the icon is there before the first paint.
void FolderStatusDelegate::slotStyleChanged()
{
    _iconMore = Theme::createColorAwareIcon(QStringLiteral(":/client/theme/more.svg"));
}

QString FolderStatusDelegate::addFolderText()
{
    return tr("Add Folder Sync Connection");
}

QFont FolderStatusDelegate::headerFont(const QFont &font)
{
    QFont header = font;
    header.setWeight(QFont::Bold);
    header.setPointSize(font.pointSize() + 2);
    return header;
}

// Adds up, from the top, headerMargin, the header line, two text lines and three margins: one
// above each text line and one below the last. With the numbers from RowMetrics this is 10 + 20 +
// 3 * 4 + 2 * 16 = 74. Message boxes are not included; sizeHint() adds them.
int FolderStatusDelegate::folderRowBaseHeight(const QFont &font)
{
    const RowMetrics m(font);
    return m.headerMargin + m.headerHeight + 3 * m.margin + 2 * m.subHeight;
}

// Measured with the same font that paintAddFolderRow() sets on the painter, so the drawn text fits
// the button.
QSize FolderStatusDelegate::addFolderButtonSize()
{
    const QFont font = QApplication::font("QPushButton");
    QStyleOptionButton opt;
    opt.text = addFolderText();
    const QFontMetrics fm(font);
    return appStyle()->sizeFromContents(QStyle::CT_PushButton, &opt,
                                        fm.size(Qt::TextSingleLine, opt.text));
}

// The button sits at the leading edge, centred in the row's height: in a row 60 high at top 0, a
// button 30 high starts at 15. The result is already mirrored, so it must not go through
// visualRect() again.
QRect FolderStatusDelegate::addFolderButtonArea(QRect within, Qt::LayoutDirection direction)
{
    const QSize size = addFolderButtonSize();
    const QRect r(QPoint(within.left(), within.top() + within.height() / 2 - size.height() / 2),
                  size);
    return QStyle::visualRect(direction, within, r);
}

QRect FolderStatusDelegate::messageBoxesArea(QRect within)
{
    // setTop() leaves the bottom edge where it is, so the area shrinks to what lies below the base
    // height: with a base of 74, a row at top 100 gives an area from 174 down.
    within.setTop(within.top() + folderRowBaseHeight(QFont()));
    return within;
}

QRect FolderStatusDelegate::folderMenuButtonArea(QRect within, Qt::LayoutDirection direction)
{
    // Cutting the height to the base keeps the button centred on the folder's own lines, however
    // many message boxes follow below them.
    within.setHeight(folderRowBaseHeight(QFont()));
    QStyle *style = appStyle();
    const int e = style->pixelMetric(QStyle::PM_ButtonIconSize);
    QStyleOptionToolButton opt;
    const QSize size = style->sizeFromContents(QStyle::CT_ToolButton, &opt, QSize(e, e));
    const int gap = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    // With right() at 399, a gap of 6 and a button 28 wide, the left edge is 365 and the last
    // column 392.
    const QRect r(QPoint(within.right() - gap - size.width(),
                         within.top() + within.height() / 2 - size.height() / 2),
                  size);
    return QStyle::visualRect(direction, within, r);
}

QSize FolderStatusDelegate::sizeHint(const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    // Null when the index belongs to another model, such as a proxy. The row is then measured as a
    // subfolder row, and paint() adds nothing to the base class's drawing for it.
    auto *model = qobject_cast<const FolderStatusModel *>(index.model());
    const FolderStatusModel::RowKind kind
        = model ? model->rowKind(index) : FolderStatusModel::SubfolderRow;
    switch (kind) {
    case FolderStatusModel::AddFolderRow: {
        const RowMetrics m(option.font);
        // addFolderButtonArea() centres the button, so the extra header height becomes equal space
        // above and below it.
        return addFolderButtonSize() + QSize(0, m.headerHeight);
    }
    case FolderStatusModel::FolderRow: {
        const RowMetrics m(option.font);
        int height = folderRowBaseHeight(option.font);
        for (const int role :
             {FolderStatusModel::ConflictMessagesRole, FolderStatusModel::ErrorMessagesRole,
              FolderStatusModel::InfoMessagesRole}) {
            const QStringList messages = index.data(role).toStringList();
            // Messages of one kind share a box: a margin above and below its lines, and one more
            // to whatever follows. Two messages add 3 * 4 + 2 * 16 = 44. This must match
            // drawTextBox in paintFolderRow(), or boxes run into the next row.
            if (!messages.isEmpty())
                height += 3 * m.margin + int(messages.size()) * m.subHeight;
        }
        // Width 0 makes no demand on the view: names, paths and messages are elided to the width
        // the row gets.
        return {0, height};
    }
    default:
        return QStyledItemDelegate::sizeHint(option, index);
    }
}

void FolderStatusDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const bool addRow = index.data(FolderStatusModel::AddFolderButtonRole).toBool();
    if (addRow) {
        QStyleOptionViewItem plain = option;
        plain.showDecorationSelected = false;
        QStyledItemDelegate::paint(painter, plain, index);
        paintAddFolderRow(painter, option, index);
        return;
    }
    // The base class paints first, because the folder's parts go on top of its background and
    // selection.
    QStyledItemDelegate::paint(painter, option, index);

    auto *model = qobject_cast<const FolderStatusModel *>(index.model());
    if (!model || model->rowKind(index) != FolderStatusModel::FolderRow)
        return;
    paintFolderRow(painter, option, index);
}

void FolderStatusDelegate::paintAddFolderRow(QPainter *painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    QStyleOptionButton opt;
    // Takes over what style options have in common, such as state, palette and direction. The text
    // and the rectangle are the button's own and are set below.
    static_cast<QStyleOption &>(opt) = option;
    // Sunken needs both the press and the cursor on this row, so dragging away raises the button
    // again while the mouse button is still held.
    if ((opt.state & QStyle::State_Enabled) && (opt.state & QStyle::State_MouseOver)
        && index == _pressedIndex) {
        opt.state |= QStyle::State_Sunken;
    } else {
        opt.state |= QStyle::State_Raised;
    }
    opt.text = addFolderText();
    opt.rect = addFolderButtonArea(option.rect, option.direction);
    painter->save();
    painter->setFont(QApplication::font("QPushButton"));
    QStyle *style = option.widget ? option.widget->style() : appStyle();
    style->drawControl(QStyle::CE_PushButton, &opt, painter, option.widget);
    painter->restore();
}

// Long by nature: the row's layout and its painting in the order a person reads it.
void FolderStatusDelegate::paintFolderRow(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    painter->save();
    const RowMetrics m(option.font);
    const QFontMetrics subFm(m.subFont);
    const QFontMetrics headerFm(m.header);

    const auto statusIcon = qvariant_cast<QIcon>(index.data(FolderStatusModel::StatusIconRole));
    const QString aliasText = index.data(FolderStatusModel::RemoteNameRole).toString();
    const QString pathText = index.data(FolderStatusModel::LocalPathRole).toString();
    const QStringList conflictTexts
        = index.data(FolderStatusModel::ConflictMessagesRole).toStringList();
    const QStringList errorTexts = index.data(FolderStatusModel::ErrorMessagesRole).toStringList();
    const QStringList infoTexts = index.data(FolderStatusModel::InfoMessagesRole).toStringList();
    const int overallPercent = index.data(FolderStatusModel::OverallPercentRole).toInt();
    const QString overallString = index.data(FolderStatusModel::OverallTextRole).toString();
    const QString itemString = index.data(FolderStatusModel::ItemTextRole).toString();
    const int warningCount = index.data(FolderStatusModel::WarningCountRole).toInt();
    const bool syncOngoing = index.data(FolderStatusModel::IsSyncingRole).toBool();
    const bool connected = index.data(FolderStatusModel::ConnectedRole).toBool();
    const QString syncText = index.data(FolderStatusModel::SyncDescriptionRole).toString();

    const QRect r = option.rect;
    const Qt::LayoutDirection direction = option.direction;
    QRect iconRect = r;
    iconRect.setLeft(iconRect.left() + m.headerMargin);
    iconRect.setTop(iconRect.top() + m.headerMargin);
    // Each rectangle hangs on the bottom of the one above. With the numbers from RowMetrics and a
    // row at top 0, the header runs from 10 to 30, the first text line from 34 to 50 and the
    // second from 54 to 70; one more margin reaches the base height of 74.
    QRect aliasRect = r;
    aliasRect.setTop(aliasRect.top() + m.headerMargin);
    aliasRect.setBottom(aliasRect.top() + m.headerHeight);
    aliasRect.setRight(aliasRect.right() - m.headerMargin);
    QRect localPathRect = aliasRect;
    localPathRect.setTop(aliasRect.bottom() + m.margin);
    localPathRect.setBottom(localPathRect.top() + m.subHeight);
    QRect remotePathRect = localPathRect;
    remotePathRect.setTop(localPathRect.bottom() + m.margin);
    remotePathRect.setBottom(remotePathRect.top() + m.subHeight);
    // The icon spans all three lines and is made square from that height, so the left edge of the
    // texts is known only now. From 10 to 70 it is 61 high and wide, its right edge is 70, and
    // nextToIcon becomes 80.
    iconRect.setBottom(remotePathRect.bottom());
    iconRect.setWidth(iconRect.height());
    const int nextToIcon = iconRect.right() + m.headerMargin;
    aliasRect.setLeft(nextToIcon);
    localPathRect.setLeft(nextToIcon);
    remotePathRect.setLeft(nextToIcon);

    const QIcon::Mode iconMode = connected ? QIcon::Normal : QIcon::Disabled;
    const QPixmap pixmap = statusIcon.pixmap(iconRect.width(), iconRect.width(), iconMode);
    painter->drawPixmap(QStyle::visualRect(direction, r, iconRect).left(), iconRect.top(), pixmap);

    if (warningCount > 0 && syncOngoing) {
        QRect warnRect;
        warnRect.setLeft(iconRect.left());
        // Puts the badge over the lower left corner of the icon: with the icon's bottom at 70 it
        // covers 53 to 68.
        warnRect.setTop(iconRect.bottom() - 17);
        warnRect.setWidth(16);
        warnRect.setHeight(16);
        const QIcon warnIcon(QStringLiteral(":/client/theme/warning"));
        const QPixmap warnPixmap = warnIcon.pixmap(16, 16, iconMode);
        painter->drawPixmap(QStyle::visualRect(direction, r, warnRect).topLeft(), warnPixmap);
    }

    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled)
        ? QPalette::Disabled
        : ((option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive);
    painter->setPen(option.palette.color(
        group,
        (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));

    painter->setFont(m.header);
    painter->drawText(QStyle::visualRect(direction, r, aliasRect), Qt::AlignLeft,
                      headerFm.elidedText(aliasText, Qt::ElideRight, aliasRect.width()));

    // These two texts switch the row between two looks. If both are empty, the two text lines are
    // drawn; otherwise the progress bar and the line below it take their space.
    const bool showProgress = !overallString.isEmpty() || !itemString.isEmpty();
    if (!showProgress) {
        painter->setFont(m.subFont);
        painter->drawText(QStyle::visualRect(direction, r, localPathRect), Qt::AlignLeft,
                          subFm.elidedText(syncText, Qt::ElideRight, localPathRect.width()));
        painter->drawText(QStyle::visualRect(direction, r, remotePathRect), Qt::AlignLeft,
                          subFm.elidedText(pathText, Qt::ElideMiddle, remotePathRect.width()));
    }

    int h = iconRect.bottom() + m.margin;
    // Draws one box at h and then moves h below it, so boxes stack in the order of the calls and a
    // kind without messages leaves no gap. Two messages from h = 74 make a box 2 * 16 + 2 * 4 = 40
    // high, from 74 to 113, and the next one starts at 117. Rectangles stay unmirrored until the
    // moment of drawing.
    const auto drawTextBox = [&](const QStringList &texts, const QColor &color) {
        QRect rt = remotePathRect;
        rt.setLeft(iconRect.left());
        rt.setTop(h);
        rt.setHeight(int(texts.count()) * m.subHeight + 2 * m.margin);
        rt.setRight(r.right() - m.margin);

        painter->save();
        painter->setBrush(color);
        painter->setPen(QColor(0xaa, 0xaa, 0xaa));
        painter->drawRoundedRect(QStyle::visualRect(direction, r, rt), 4, 4, Qt::AbsoluteSize);
        painter->setPen(Qt::white);
        painter->setFont(m.errorFont);
        QRect textRect(rt.left() + m.margin, rt.top() + m.margin, rt.width() - 2 * m.margin,
                       subFm.height());
        for (const QString &text : texts) {
            painter->drawText(QStyle::visualRect(direction, r, textRect), Qt::AlignLeft,
                              subFm.elidedText(text, Qt::ElideLeft, textRect.width()));
            textRect.translate(0, textRect.height());
        }
        painter->restore();
        h = rt.bottom() + m.margin;
    };
    if (!conflictTexts.isEmpty())
        drawTextBox(conflictTexts, QColor(0xba, 0xba, 0x4d));
    if (!errorTexts.isEmpty())
        drawTextBox(errorTexts, QColor(0xbb, 0x4d, 0x4d));
    if (!infoTexts.isEmpty())
        drawTextBox(infoTexts, QColor(0x4d, 0x4d, 0xba));

    QStyle *style = option.widget ? option.widget->style() : appStyle();
    const int e = style->pixelMetric(QStyle::PM_ButtonIconSize);
    // Already mirrored, unlike the other rectangles here, so the button is drawn with it as it is.
    // The progress bar uses just its width, which mirroring does not change.
    const QRect optionsButton = folderMenuButtonArea(r, direction);
    if (showProgress) {
        painter->save();
        QRect pBRect;
        pBRect.setLeft(nextToIcon);
        pBRect.setTop(localPathRect.top());
        pBRect.setHeight(7);
        // Ends the bar before the menu button. With right() at 399, nextToIcon at 80 and a button
        // 28 wide, this is 399 - 80 - 10 - 28 - 8 = 273, so the bar covers columns 80 to 352.
        pBRect.setWidth(r.right() - nextToIcon - m.headerMargin - optionsButton.width()
                        - 2 * m.margin);

        QStyleOptionProgressBar pBarOpt;
        pBarOpt.state = QStyle::State_Horizontal;
        pBarOpt.minimum = 0;
        pBarOpt.maximum = 100;
        pBarOpt.progress = overallPercent;
        pBarOpt.rect = QStyle::visualRect(direction, r, pBRect);
        style->drawControl(QStyle::CE_ProgressBar, &pBarOpt, painter, option.widget);

        QRect overallProgressRect = pBRect;
        overallProgressRect.setTop(pBRect.bottom() + m.margin);
        overallProgressRect.setHeight(subFm.boundingRect(tr("File")).height());
        overallProgressRect.setLeft(pBRect.left());
        overallProgressRect.setWidth(pBRect.width());
        painter->setFont(m.progressFont);
        // The item text may be empty while the overall text is set; the sync description then
        // fills the line.
        painter->drawText(QStyle::visualRect(direction, r, overallProgressRect),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          itemString.isEmpty() ? syncText : itemString);
        painter->restore();
    }
    painter->restore();

    QStyleOptionToolButton btnOpt;
    btnOpt.state = option.state;
    // The button follows the row's enabled and hover state, but selection and focus belong to the
    // row and would change the button's look.
    btnOpt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    btnOpt.state |= QStyle::State_Raised;
    btnOpt.arrowType = Qt::NoArrow;
    btnOpt.subControls = QStyle::SC_ToolButton;
    btnOpt.rect = optionsButton;
    btnOpt.icon = _iconMore;
    btnOpt.iconSize = QSize(e, e);
    style->drawComplexControl(QStyle::CC_ToolButton, &btnOpt, painter);
}

bool FolderStatusDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
        if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget)) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // Stays invalid when no mouse button is held, so a plain move clears a press whose
            // release never arrived here.
            QModelIndex pressed;
            if (mouse->buttons())
                pressed = view->indexAt(mouse->position().toPoint());
            if (pressed != _pressedIndex) {
                _pressedIndex = pressed;
                // The row that loses the press and the one that gains it both change their look,
                // so the whole viewport is repainted.
                view->viewport()->update();
            }
        }
        break;
    case QEvent::MouseButtonRelease:
        _pressedIndex = QModelIndex();
        break;
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace ZAV
