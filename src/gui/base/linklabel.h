#pragma once

#include <QLabel>

namespace ZAV {

// A label that acts as a link: underlined with a pointing hand while the mouse is over it,
// clicked when the mouse is released on it.
class LinkLabel : public QLabel
{
    Q_OBJECT

public:
    explicit LinkLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setFontUnderline(bool underline);
};

} // namespace ZAV
