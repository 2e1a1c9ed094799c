#include "settings/folderstatusdelegate.h"

#include "base/colourcontrast.h"
#include "config/theme.h"
#include "settings/folderstatusmodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ZAV {

namespace {

// What the parts of a folder row are measured in.
struct RowMetrics
{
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

// Where the parts of a folder row's head go, before they are mirrored for right-to-left: the
// status icon beside three lines (name, sync state, path).
struct FolderRowLayout
{
    FolderRowLayout(const QRect &r, const RowMetrics &m)
    {
        icon = r;
        icon.setLeft(icon.left() + m.headerMargin);
        icon.setTop(icon.top() + m.headerMargin);
        alias = r;
        alias.setTop(alias.top() + m.headerMargin);
        alias.setBottom(alias.top() + m.headerHeight);
        alias.setRight(alias.right() - m.headerMargin);
        localPath = alias;
        localPath.setTop(alias.bottom() + m.margin);
        localPath.setBottom(localPath.top() + m.subHeight);
        remotePath = localPath;
        remotePath.setTop(localPath.bottom() + m.margin);
        remotePath.setBottom(remotePath.top() + m.subHeight);
        icon.setBottom(remotePath.bottom());
        icon.setWidth(icon.height());
        nextToIcon = icon.right() + m.headerMargin;
        alias.setLeft(nextToIcon);
        localPath.setLeft(nextToIcon);
        remotePath.setLeft(nextToIcon);
    }

    QRect icon;
    QRect alias;
    QRect localPath;
    QRect remotePath;
    int nextToIcon = 0;
};

// The folder's status icon, greyed while the account is not connected, with a warning sign in
// its corner.
void drawStatusIcon(QPainter *painter, const QStyleOptionViewItem &option,
                    const FolderRowLayout &layout, const QIcon &statusIcon, bool connected,
                    bool warning)
{
    const QRect r = option.rect;
    const Qt::LayoutDirection direction = option.direction;
    const QIcon::Mode iconMode = connected ? QIcon::Normal : QIcon::Disabled;
    const QPixmap pixmap = statusIcon.pixmap(layout.icon.width(), layout.icon.width(), iconMode);
    painter->drawPixmap(QStyle::visualRect(direction, r, layout.icon).left(), layout.icon.top(),
                        pixmap);
    if (!warning)
        return;
    QRect warnRect;
    warnRect.setLeft(layout.icon.left());
    warnRect.setTop(layout.icon.bottom() - 17);
    warnRect.setWidth(16);
    warnRect.setHeight(16);
    const QIcon warnIcon(QStringLiteral(":/client/theme/warning"));
    const QPixmap warnPixmap = warnIcon.pixmap(16, 16, iconMode);
    painter->drawPixmap(QStyle::visualRect(direction, r, warnRect).topLeft(), warnPixmap);
}

// A rounded box of message lines across the row from `top` on, each line elided at its start;
// returns where the next box starts.
int drawMessageBox(QPainter *painter, const RowMetrics &m, const QStyleOptionViewItem &option,
                   const FolderRowLayout &layout, int top, const QStringList &texts,
                   const QColor &color)
{
    const QRect r = option.rect;
    const Qt::LayoutDirection direction = option.direction;
    const QFontMetrics subFm(m.subFont);
    QRect rt = layout.remotePath;
    rt.setLeft(layout.icon.left());
    rt.setTop(top);
    rt.setHeight(int(texts.count()) * m.subHeight + 2 * m.margin);
    rt.setRight(r.right() - m.margin);

    painter->save();
    painter->setBrush(color);
    painter->setPen(QColor(0xaa, 0xaa, 0xaa));
    painter->drawRoundedRect(QStyle::visualRect(direction, r, rt), 4, 4, Qt::AbsoluteSize);
    painter->setPen(FolderStatusDelegate::messageTextColour(color));
    painter->setFont(m.errorFont);
    QRect textRect(rt.left() + m.margin, rt.top() + m.margin, rt.width() - 2 * m.margin,
                   subFm.height());
    for (const QString &text : texts) {
        painter->drawText(QStyle::visualRect(direction, r, textRect), Qt::AlignLeft,
                          subFm.elidedText(text, Qt::ElideLeft, textRect.width()));
        textRect.translate(0, textRect.height());
    }
    painter->restore();
    return rt.bottom() + m.margin;
}

// The run's progress bar where the sync state line would be, and the text of the file at hand
// (or of the run) under it.
void drawProgress(QPainter *painter, const RowMetrics &m, const QStyleOptionViewItem &option,
                  QStyle *style, const FolderRowLayout &layout, int barWidth, int percent,
                  const QString &text)
{
    const QRect r = option.rect;
    const Qt::LayoutDirection direction = option.direction;
    const QFontMetrics subFm(m.subFont);
    painter->save();
    QRect pBRect;
    pBRect.setLeft(layout.nextToIcon);
    pBRect.setTop(layout.localPath.top());
    pBRect.setHeight(7);
    pBRect.setWidth(barWidth);

    QStyleOptionProgressBar pBarOpt;
    pBarOpt.state = QStyle::State_Horizontal;
    pBarOpt.minimum = 0;
    pBarOpt.maximum = 100;
    pBarOpt.progress = percent;
    pBarOpt.rect = QStyle::visualRect(direction, r, pBRect);
    style->drawControl(QStyle::CE_ProgressBar, &pBarOpt, painter, option.widget);

    QRect overallProgressRect = pBRect;
    overallProgressRect.setTop(pBRect.bottom() + m.margin);
    overallProgressRect.setHeight(subFm.boundingRect(FolderStatusDelegate::tr("File")).height());
    overallProgressRect.setLeft(pBRect.left());
    overallProgressRect.setWidth(pBRect.width());
    painter->setFont(m.progressFont);
    painter->drawText(QStyle::visualRect(direction, r, overallProgressRect),
                      Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

// The row's menu button, raised, never drawn as selected or focused.
void drawMenuButton(QPainter *painter, const QStyleOptionViewItem &option, QStyle *style,
                    const QRect &area, const QIcon &icon)
{
    const int e = style->pixelMetric(QStyle::PM_ButtonIconSize);
    QStyleOptionToolButton btnOpt;
    btnOpt.state = option.state;
    btnOpt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    btnOpt.state |= QStyle::State_Raised;
    btnOpt.arrowType = Qt::NoArrow;
    btnOpt.subControls = QStyle::SC_ToolButton;
    btnOpt.rect = area;
    btnOpt.icon = icon;
    btnOpt.iconSize = QSize(e, e);
    style->drawComplexControl(QStyle::CC_ToolButton, &btnOpt, painter);
}

} // namespace

FolderStatusDelegate::FolderStatusDelegate()
    : QStyledItemDelegate()
{
    slotStyleChanged();
}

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

int FolderStatusDelegate::folderRowBaseHeight(const QFont &font)
{
    const RowMetrics m(font);
    return m.headerMargin + m.headerHeight + 3 * m.margin + 2 * m.subHeight;
}

QSize FolderStatusDelegate::addFolderButtonSize()
{
    const QFont font = QApplication::font("QPushButton");
    QStyleOptionButton opt;
    opt.text = addFolderText();
    const QFontMetrics fm(font);
    return appStyle()->sizeFromContents(QStyle::CT_PushButton, &opt,
                                        fm.size(Qt::TextSingleLine, opt.text));
}

QRect FolderStatusDelegate::addFolderButtonArea(QRect within, Qt::LayoutDirection direction)
{
    const QSize size = addFolderButtonSize();
    const QRect r(QPoint(within.left(), within.top() + within.height() / 2 - size.height() / 2),
                  size);
    return QStyle::visualRect(direction, within, r);
}

QColor FolderStatusDelegate::messageTextColour(const QColor &fill)
{
    const QColor white(Qt::white);
    return ColourContrast::ratio(white, fill) >= ColourContrast::minimumForText ? white
                                                                                : QColor(Qt::black);
}

QRect FolderStatusDelegate::messageBoxesArea(QRect within)
{
    within.setTop(within.top() + folderRowBaseHeight(QFont()));
    return within;
}

QRect FolderStatusDelegate::folderMenuButtonArea(QRect within, Qt::LayoutDirection direction)
{
    within.setHeight(folderRowBaseHeight(QFont()));
    QStyle *style = appStyle();
    const int e = style->pixelMetric(QStyle::PM_ButtonIconSize);
    QStyleOptionToolButton opt;
    const QSize size = style->sizeFromContents(QStyle::CT_ToolButton, &opt, QSize(e, e));
    const int gap = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    const QRect r(QPoint(within.right() - gap - size.width(),
                         within.top() + within.height() / 2 - size.height() / 2),
                  size);
    return QStyle::visualRect(direction, within, r);
}

QSize FolderStatusDelegate::sizeHint(const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    auto *model = qobject_cast<const FolderStatusModel *>(index.model());
    const FolderStatusModel::RowKind kind
        = model ? model->rowKind(index) : FolderStatusModel::SubfolderRow;
    switch (kind) {
    case FolderStatusModel::AddFolderRow: {
        const RowMetrics m(option.font);
        return addFolderButtonSize() + QSize(0, m.headerHeight);
    }
    case FolderStatusModel::FolderRow: {
        const RowMetrics m(option.font);
        int height = folderRowBaseHeight(option.font);
        for (const int role :
             {FolderStatusModel::ConflictMessagesRole, FolderStatusModel::ErrorMessagesRole,
              FolderStatusModel::InfoMessagesRole}) {
            const QStringList messages = index.data(role).toStringList();
            if (!messages.isEmpty())
                height += 3 * m.margin + int(messages.size()) * m.subHeight;
        }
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
    static_cast<QStyleOption &>(opt) = option;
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

// The row's parts in the order a person reads them: the status icon (with a warning sign while
// a run meets problems), the folder's name, then either its sync state and path or the progress
// of its run, the boxes of conflicts, errors and notes, and the menu button.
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
    const int overallPercent = index.data(FolderStatusModel::OverallPercentRole).toInt();
    const QString overallString = index.data(FolderStatusModel::OverallTextRole).toString();
    const QString itemString = index.data(FolderStatusModel::ItemTextRole).toString();
    const int warningCount = index.data(FolderStatusModel::WarningCountRole).toInt();
    const bool syncOngoing = index.data(FolderStatusModel::IsSyncingRole).toBool();
    const bool connected = index.data(FolderStatusModel::ConnectedRole).toBool();
    const QString syncText = index.data(FolderStatusModel::SyncDescriptionRole).toString();

    const QRect r = option.rect;
    const Qt::LayoutDirection direction = option.direction;
    const FolderRowLayout layout(r, m);

    drawStatusIcon(painter, option, layout, statusIcon, connected, warningCount > 0 && syncOngoing);

    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled)
        ? QPalette::Disabled
        : ((option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive);
    painter->setPen(option.palette.color(
        group,
        (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));

    painter->setFont(m.header);
    painter->drawText(QStyle::visualRect(direction, r, layout.alias), Qt::AlignLeft,
                      headerFm.elidedText(aliasText, Qt::ElideRight, layout.alias.width()));

    const bool showProgress = !overallString.isEmpty() || !itemString.isEmpty();
    if (!showProgress) {
        painter->setFont(m.subFont);
        painter->drawText(QStyle::visualRect(direction, r, layout.localPath), Qt::AlignLeft,
                          subFm.elidedText(syncText, Qt::ElideRight, layout.localPath.width()));
        painter->drawText(QStyle::visualRect(direction, r, layout.remotePath), Qt::AlignLeft,
                          subFm.elidedText(pathText, Qt::ElideMiddle, layout.remotePath.width()));
    }

    int h = layout.icon.bottom() + m.margin;
    const std::pair<int, QColor> boxes[] = {
        {FolderStatusModel::ConflictMessagesRole, QColor(0xba, 0xba, 0x4d)},
        {FolderStatusModel::ErrorMessagesRole, QColor(0xbb, 0x4d, 0x4d)},
        {FolderStatusModel::InfoMessagesRole, QColor(0x4d, 0x4d, 0xba)},
    };
    for (const auto &[role, colour] : boxes) {
        const QStringList texts = index.data(role).toStringList();
        if (!texts.isEmpty())
            h = drawMessageBox(painter, m, option, layout, h, texts, colour);
    }

    QStyle *style = option.widget ? option.widget->style() : appStyle();
    const QRect optionsButton = folderMenuButtonArea(r, direction);
    if (showProgress) {
        const int barWidth
            = r.right() - layout.nextToIcon - m.headerMargin - optionsButton.width() - 2 * m.margin;
        drawProgress(painter, m, option, style, layout, barWidth, overallPercent,
                     itemString.isEmpty() ? syncText : itemString);
    }
    painter->restore();

    drawMenuButton(painter, option, style, optionsButton, _iconMore);
}

bool FolderStatusDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
        if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget)) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            QModelIndex pressed;
            if (mouse->buttons())
                pressed = view->indexAt(mouse->position().toPoint());
            if (pressed != _pressedIndex) {
                _pressedIndex = pressed;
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
