#pragma once

#include <QBasicTimer>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

namespace ZAV {

// Pictures with captions, one at a time, that change with a short slide and fade; by timer
// once started, or by the previous and next slots.
class SlideShow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(int currentSlide READ currentSlide WRITE setCurrentSlide NOTIFY currentSlideChanged)

public:
    explicit SlideShow(QWidget *parent = nullptr);
    ~SlideShow() override;

    void addSlide(const QPixmap &pixmap, const QString &label);
    int slideCount() const { return _pixmaps.size(); }

    bool isActive() const { return _timer.isActive(); }
    bool isAnimating() const { return _animation; }
    // Whether the last change moved the slides to the right (back to an earlier one).
    bool movesBackward() const { return _reverse; }

    int interval() const { return _interval; }
    void setInterval(int interval);

    int currentSlide() const { return _currentIndex; }
    void setCurrentSlide(int index);

    QSize sizeHint() const override;

signals:
    void clicked();
    void currentSlideChanged(int index);
    void intervalChanged();

public slots:
    void startShow(int interval = 0);
    void stopShow();
    void nextSlide();
    void prevSlide();
    void reset();

protected:
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void drawSlide(QPainter *painter, int index);

    bool _reverse = false;
    int _interval = 3500;
    int _currentIndex = 0;
    QPoint _pressPoint;
    QBasicTimer _timer;
    QStringList _labels;
    QList<QPixmap> _pixmaps;
    QPointer<QVariantAnimation> _animation;
};

} // namespace ZAV
