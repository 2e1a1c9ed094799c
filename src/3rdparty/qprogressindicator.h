#pragma once

#include <QColor>
#include <QWidget>

// The busy indicator of the desktop program's dialogs: a turning ring of dots that says
// "working" without saying how far along. Nothing is drawn while it stands still.
class QProgressIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit QProgressIndicator(QWidget *parent = nullptr);

    bool isAnimated() const { return _timerId != 0; }
    QColor color() const { return _color; }
    QSize sizeHint() const override;

public slots:
    void startAnimation();
    void stopAnimation();
    void setColor(const QColor &color);

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int dotCount = 8;
    static constexpr int stepMs = 80;

    int _step = 0;
    int _timerId = 0;
    QColor _color = Qt::black;
};
