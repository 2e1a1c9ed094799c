#include "base/linklabel.h"

#include <QMouseEvent>

namespace ZAV {

LinkLabel::LinkLabel(QWidget *parent)
    : QLabel(parent)
{ }

void LinkLabel::enterEvent(QEnterEvent *event)
{
    setFontUnderline(true);
    setCursor(Qt::PointingHandCursor);
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent *event)
{
    setFontUnderline(false);
    setCursor(Qt::ArrowCursor);
    QLabel::leaveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::setFontUnderline(bool underline)
{
    QFont labelFont = font();
    labelFont.setUnderline(underline);
    setFont(labelFont);
}

} // namespace ZAV
