#include "qprogressindicator.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr int barCount = 12;
constexpr int degreesPerBar = 360 / barCount;

int roundedAwayFromZero(double value)
{
    return int(std::round(value));
}

} // namespace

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

int QProgressIndicator::heightForWidth(int w) const
{
    return w;
}

void QProgressIndicator::startAnimation()
{
    _angle = 0;
    if (_timerId == -1)
        _timerId = startTimer(_delay, Qt::CoarseTimer);
}

void QProgressIndicator::stopAnimation()
{
    if (_timerId != -1)
        killTimer(_timerId);
    _timerId = -1;
    update();
}

void QProgressIndicator::setAnimationDelay(int delay)
{
    _delay = delay;
    if (_timerId != -1) {
        killTimer(_timerId);
        _timerId = startTimer(_delay, Qt::CoarseTimer);
    }
}

void QProgressIndicator::setDisplayedWhenStopped(bool state)
{
    _displayedWhenStopped = state;
    update();
}

void QProgressIndicator::setColor(const QColor &color)
{
    _color = color;
    update();
}

void QProgressIndicator::timerEvent(QTimerEvent *)
{
    _angle = (_angle + degreesPerBar) % 360;
    update();
}

void QProgressIndicator::paintEvent(QPaintEvent *)
{
    if (!_displayedWhenStopped && !isAnimated())
        return;

    const int side = qMin(width(), height());
    const double outer = (side - 1) * 0.5;
    const int outerRadius = roundedAwayFromZero(outer);
    const int innerRadius = roundedAwayFromZero(outer * 0.38);
    const int barHeight = outerRadius - innerRadius;
    // Small indicators get thicker bars, so that they still read as bars.
    const int barWidth = roundedAwayFromZero(barHeight * (side <= 32 ? 0.35 : 0.23));
    const int cornerRadius = barWidth / 2;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < barCount; ++i) {
        QColor colour = _color;
        colour.setAlphaF(float(1.0 - double(i) / barCount));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.save();
        painter.translate(rect().center());
        painter.rotate(_angle - degreesPerBar * i);
        painter.drawRoundedRect(roundedAwayFromZero(-barWidth * 0.5), -outerRadius, barWidth,
                                barHeight, cornerRadius, cornerRadius);
        painter.restore();
    }
}
