#include "wizard/slideshow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QVariantAnimation>

namespace ZAV {

namespace {
constexpr int transitionDurationMs = 1000;
// How far the slides travel during a change, in pixels.
constexpr int slideDistance = 400;
} // namespace

SlideShow::SlideShow(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setStyleSheet(QStringLiteral("font: bold 18pt"));
}

SlideShow::~SlideShow() = default;

void SlideShow::addSlide(const QPixmap &pixmap, const QString &label)
{
    _labels += label;
    _pixmaps += pixmap;
    updateGeometry();
}

void SlideShow::setInterval(int interval)
{
    if (_interval == interval)
        return;
    _interval = interval;
    if (_timer.isActive())
        _timer.start(_interval, this);
    emit intervalChanged();
}

void SlideShow::setCurrentSlide(int index)
{
    if (_currentIndex == index)
        return;

    if (!_animation) {
        _animation = new QVariantAnimation(this);
        _animation->setDuration(transitionDurationMs);
        _animation->setEasingCurve(QEasingCurve::OutCubic);
        _animation->setStartValue(static_cast<qreal>(_currentIndex));
        connect(_animation.data(), &QVariantAnimation::valueChanged, this,
                qOverload<>(&QWidget::update));
    }
    _animation->setEndValue(static_cast<qreal>(index));
    _animation->start(QAbstractAnimation::DeleteWhenStopped);

    _reverse = index < _currentIndex;
    _currentIndex = index;
    if (_timer.isActive())
        _timer.start(_interval, this);
    update();
    emit currentSlideChanged(index);
}

void SlideShow::startShow(int interval)
{
    if (interval > 0)
        _interval = interval;
    _timer.start(_interval, this);
}

void SlideShow::stopShow()
{
    _timer.stop();
}

void SlideShow::nextSlide()
{
    if (_pixmaps.isEmpty())
        return;
    setCurrentSlide((_currentIndex + 1) % _pixmaps.size());
    _reverse = false;
}

void SlideShow::prevSlide()
{
    if (_pixmaps.isEmpty())
        return;
    setCurrentSlide(_currentIndex > 0 ? _currentIndex - 1 : _pixmaps.size() - 1);
    _reverse = true;
}

void SlideShow::reset()
{
    stopShow();
    _pixmaps.clear();
    _labels.clear();
    updateGeometry();
    update();
}

void SlideShow::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != _timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    if (_pixmaps.isEmpty())
        return;
    setCurrentSlide((_currentIndex + 1) % _pixmaps.size());
    _reverse = false;
}

void SlideShow::mousePressEvent(QMouseEvent *event)
{
    _pressPoint = event->position().toPoint();
}

void SlideShow::mouseReleaseEvent(QMouseEvent *event)
{
    if (_animation)
        return;
    if ((_pressPoint - event->position().toPoint()).manhattanLength()
        < QGuiApplication::styleHints()->startDragDistance())
        emit clicked();
}

void SlideShow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);

    if (!_animation) {
        drawSlide(&painter, _currentIndex);
        return;
    }

    const int from = _animation->startValue().toInt();
    const int to = _animation->endValue().toInt();
    const qreal progress = _animation->easingCurve().valueForProgress(
        _animation->currentTime() / static_cast<qreal>(_animation->duration()));

    painter.save();
    painter.setOpacity(1 - progress);
    painter.translate(progress * (_reverse ? slideDistance : -slideDistance), 0);
    drawSlide(&painter, from);
    painter.restore();

    painter.setOpacity(progress);
    painter.translate((1 - progress) * (_reverse ? -slideDistance : slideDistance), 0);
    drawSlide(&painter, to);
}

void SlideShow::drawSlide(QPainter *painter, int index)
{
    const QString label = _labels.value(index);
    const QRect labelRect = style()->itemTextRect(
        fontMetrics(), rect(), Qt::AlignBottom | Qt::AlignHCenter | Qt::TextWordWrap, isEnabled(),
        label);
    style()->drawItemText(painter, labelRect, Qt::AlignCenter | Qt::TextWordWrap, palette(),
                          isEnabled(), label, QPalette::WindowText);

    const QPixmap pixmap = _pixmaps.value(index);
    const QRect pixmapRect(0, 0, width(), labelRect.top() + 30);
    style()->drawItemPixmap(painter, pixmapRect, Qt::AlignCenter, pixmap);
}

QSize SlideShow::sizeHint() const
{
    QSize labelSize(-1, -1);
    for (const QString &label : _labels) {
        const QSize size = fontMetrics().boundingRect(rect(), Qt::TextWordWrap, label).size();
        labelSize = labelSize.expandedTo(size);
    }
    QSize pixmapSize(-1, -1);
    for (const QPixmap &pixmap : _pixmaps)
        pixmapSize = pixmapSize.expandedTo(pixmap.size());
    return {qMax(labelSize.width(), pixmapSize.width()),
            labelSize.height() + pixmapSize.height() + 6};
}

} // namespace ZAV
