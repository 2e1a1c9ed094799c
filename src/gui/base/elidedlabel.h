#pragma once

#include <QLabel>

namespace ZAV {

// A label that shows its whole text shortened with an ellipsis to the width it has. The text
// is shortened again at every resize; until the first one it shows in full.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // The whole text; QLabel::text gives what is shown.
    void setText(const QString &text);
    const QString &fullText() const { return _text; }

    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return _elideMode; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _text;
    Qt::TextElideMode _elideMode = Qt::ElideNone;
};

} // namespace ZAV
