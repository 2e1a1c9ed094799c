#include "qprogressindicator.h"

#include <QPainter>
#include <QtMath>

QProgressIndicator::QProgressIndicator(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

QSize QProgressIndicator::sizeHint() const
{
    return {20, 20};
}

void QProgressIndicator::startAnimation()
{
    if (_timerId == 0)
        _timerId = startTimer(stepMs);
}

void QProgressIndicator::stopAnimation()
{
    if (_timerId != 0)
        killTimer(_timerId);
    _timerId = 0;
    update();
}

void QProgressIndicator::setColor(const QColor &color)
{
    _color = color;
    update();
}

void QProgressIndicator::timerEvent(QTimerEvent *)
{
    _step = (_step + 1) % dotCount;
    update();
}

void QProgressIndicator::paintEvent(QPaintEvent *)
{
    if (!isAnimated())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const qreal side = qMin(width(), height());
    const qreal dot = side / 5.0;
    const qreal radius = side / 2.0 - dot / 2.0;
    const QPointF centre = QRectF(rect()).center();
    // The dot of the current step is the darkest; the ones behind it fade out.
    for (int i = 0; i < dotCount; ++i) {
        const int age = (_step - i + dotCount) % dotCount;
        QColor colour = _color;
        colour.setAlphaF(1.0 - qreal(age) / dotCount);
        painter.setBrush(colour);
        const qreal angle = 2.0 * M_PI * i / dotCount;
        const QPointF position(centre.x() + radius * qSin(angle),
                               centre.y() - radius * qCos(angle));
        painter.drawEllipse(position, dot / 2.0, dot / 2.0);
    }
}
