/*
 * Watches one item for wheel events through an event filter and reports each as a signal without
 * consuming it. The target is held weakly, so it may be destroyed first.
 */
#include "tray/wheelhandler.h"

#include <QEvent>
#include <QWheelEvent>

namespace ZAV {

WheelHandler::WheelHandler(QObject *parent)
    : QObject(parent)
{ }

WheelHandler::~WheelHandler()
{
    if (_target)
        _target->removeEventFilter(this);
}

void WheelHandler::setTarget(QQuickItem *target)
{
    if (_target == target)
        return;
    // The old item must lose the filter, or its wheel turns would still pass through here.
    if (_target)
        _target->removeEventFilter(this);
    _target = target;
    if (_target)
        _target->installEventFilter(this);
    emit targetChanged();
}

bool WheelHandler::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _target && event->type() == QEvent::Wheel)
        emit wheel(static_cast<QWheelEvent *>(event)->angleDelta());
    // The Flickable scrolls on its own.
    return false;
}

} // namespace ZAV
