#include "wizard/postfixlineedit.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

namespace ZAV {

namespace {
// Room between the typed text and the suffix, and the suffix and the frame.
constexpr int horizontalMargin = 4;
constexpr int verticalMargin = 3;
} // namespace

PostfixLineEdit::PostfixLineEdit(QWidget *parent)
    : QLineEdit(parent)
{ }

void PostfixLineEdit::setPostfix(const QString &postfix)
{
    _postfix = postfix;
    const int postfixWidth
        = static_cast<int>(std::round(QFontMetricsF(font()).horizontalAdvance(postfix)));
    QMargins margins = textMargins();
    margins.setRight(margins.right() + postfixWidth + horizontalMargin);
    setTextMargins(margins);
}

QString PostfixLineEdit::fullText() const
{
    return text() + _postfix;
}

void PostfixLineEdit::setFullText(const QString &text)
{
    QString prefix = text;
    if (prefix.endsWith(_postfix))
        prefix.chop(_postfix.length());
    setText(prefix);
}

void PostfixLineEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));

    QStyleOptionFrame panel;
    initStyleOption(&panel);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    r.setTop(r.top() + verticalMargin);
    const int postfixWidth
        = static_cast<int>(std::round(QFontMetricsF(font()).horizontalAdvance(_postfix)));
    r.setLeft(rect().right() - postfixWidth - horizontalMargin);
    painter.drawText(r, _postfix);
}

} // namespace ZAV
