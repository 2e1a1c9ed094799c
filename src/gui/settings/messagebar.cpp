/*
 * Keeps a framed row in step with its state: the setters write to the child labels or to _type and
 * _icon, and Qt's event handlers do the rest. actionEvent mirrors the widget's action list as tool
 * buttons, so callers add and remove plain QActions and never handle the buttons' lifetime.
 * _actionButtons records which buttons are live and in what order. paintEvent draws the coloured
 * frame from _type, and changeEvent renders the icon again when palette or style changes.
 */
#include "settings/messagebar.h"

#include <QActionEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

namespace ZAV {

namespace {

constexpr int iconSize = 16;
constexpr int cornerRadius = 4;

} // namespace

MessageBar::MessageBar(QWidget *parent)
    : QFrame(parent)
    , _iconLabel(new QLabel(this))
    , _textLabel(new QLabel(this))
    , _buttons(new QHBoxLayout)
    , _closeButton(new QToolButton(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _iconLabel->setObjectName(QStringLiteral("messageBarIcon"));
    _iconLabel->setFixedSize(iconSize, iconSize);
    _iconLabel->hide();
    _textLabel->setObjectName(QStringLiteral("messageBarText"));
    _textLabel->setWordWrap(true);
    _textLabel->setTextFormat(Qt::RichText);
    _textLabel->setOpenExternalLinks(true);
    _textLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _closeButton->setObjectName(QStringLiteral("messageBarClose"));
    _closeButton->setAutoRaise(true);
    _closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    _closeButton->setToolTip(tr("Close message"));
    // Closing only hides the bar; text, icon and actions stay, so showing it again brings back the
    // same message.
    connect(_closeButton, &QToolButton::clicked, this, &QWidget::hide);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 6, 6);
    row->addWidget(_iconLabel, 0, Qt::AlignTop);
    row->addWidget(_textLabel, 1);
    _buttons->setSpacing(4);
    row->addLayout(_buttons);
    row->addWidget(_closeButton, 0, Qt::AlignTop);
}

QString MessageBar::text() const
{
    return _textLabel->text();
}

bool MessageBar::isCloseButtonVisible() const
{
    // Asks for the button's own hidden flag, because isVisible() would also be false whenever the
    // bar itself is not on screen.
    return !_closeButton->isHidden();
}

QColor MessageBar::typeColour(MessageType type)
{
    switch (type) {
    case Positive:
        return QColor(39, 174, 96);
    case Information:
        return QColor(61, 174, 233);
    case Warning:
        return QColor(246, 116, 0);
    case Error:
        return QColor(218, 68, 83);
    }
    return QColor(61, 174, 233);
}

// Searches by default action, so a button whose action has been cleared is no longer found.
QToolButton *MessageBar::buttonFor(QAction *action) const
{
    for (QToolButton *button : _actionButtons) {
        if (button->defaultAction() == action)
            return button;
    }
    return nullptr;
}

void MessageBar::setText(const QString &text)
{
    _textLabel->setText(text);
}

void MessageBar::setMessageType(MessageType type)
{
    _type = type;
    update();
}

void MessageBar::setIcon(const QIcon &icon)
{
    _icon = icon;
    updateIcon();
}

void MessageBar::setCloseButtonVisible(bool visible)
{
    _closeButton->setVisible(visible);
}

void MessageBar::updateIcon()
{
    // A null icon hides the label, so the text takes its place in the row.
    _iconLabel->setVisible(!_icon.isNull());
    _iconLabel->setPixmap(_icon.isNull() ? QPixmap()
                                         : _icon.pixmap(iconSize, iconSize, QIcon::Normal));
}

void MessageBar::actionEvent(QActionEvent *event)
{
    QAction *action = event->action();
    switch (event->type()) {
    case QEvent::ActionAdded: {
        auto *button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        const int before
            = event->before() ? int(_actionButtons.indexOf(buttonFor(event->before()))) : -1;
        // Negative means append: either no following action was given or it has no button here.
        // With buttons for A and B, adding C before B gives 1, and C goes in at 1.
        if (before < 0) {
            _actionButtons.append(button);
            _buttons->addWidget(button);
        } else {
            _actionButtons.insert(before, button);
            _buttons->insertWidget(before, button);
        }
        break;
    }
    case QEvent::ActionRemoved:
        if (QToolButton *button = buttonFor(action)) {
            _actionButtons.removeOne(button);
            // The action may be deleted with the event still on the stack.
            button->setDefaultAction(nullptr);
            button->deleteLater();
            // Deletion waits for the event loop, so hiding makes the button vanish at once.
            button->hide();
        }
        break;
    default:
        break;
    }
    QFrame::actionEvent(event);
}

void MessageBar::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // A tint of the kind's colour over the window, framed in the colour itself.
    const QColor border = typeColour(_type);
    QColor fill = border;
    // 48 of 255 is about 19 percent opacity, so the window colour shows through.
    fill.setAlpha(48);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // The one pixel pen is centred on the outline. Moving each edge in by half a pixel puts the
    // stroke on whole pixels: a width of 100 runs from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius,
                            cornerRadius);
}

void MessageBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateIcon();
    QFrame::changeEvent(event);
}

} // namespace ZAV
