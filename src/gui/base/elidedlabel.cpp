/*
 * Keeps the whole text beside the shortened one that the base label shows.
 */
#include "base/elidedlabel.h"

#include <QResizeEvent>

namespace ZAV {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent, Qt::WindowFlags())
{ }

void ElidedLabel::setText(const QString &text)
{
    _text = text;
    QLabel::setText(text);
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    _elideMode = mode;
    update();
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // The base setter leaves _text whole, so a label that widens again can regain the words it
    // lost.
    QLabel::setText(fontMetrics().elidedText(_text, _elideMode, event->size().width(), 0));
}

} // namespace ZAV
