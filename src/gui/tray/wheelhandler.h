#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickItem>

namespace ZAV {

// The wheel helper of the tray's scrolling lists: it watches the wheel events that reach its
// target (a Flickable, usually a scroll view's content item) and tells about each one, while
// the Flickable scrolls as it always does. The lists use the notice to stop an animated
// scroll to the top when the user takes over.
class WheelHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit WheelHandler(QObject *parent = nullptr);
    ~WheelHandler() override;

    QQuickItem *target() const { return _target; }
    void setTarget(QQuickItem *target);

signals:
    void targetChanged();
    // The angle the wheel turned by, in eighths of a degree, as the event reports it.
    void wheel(QPoint angleDelta);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickItem> _target;
};

} // namespace ZAV
