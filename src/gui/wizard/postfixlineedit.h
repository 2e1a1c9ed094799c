#pragma once

#include <QLineEdit>
#include <QString>

namespace ZAV {

// A line edit that shows a fixed suffix after the text the user types, outside the text:
// the suffix cannot be edited and is not part of text().
class PostfixLineEdit : public QLineEdit
{
public:
    explicit PostfixLineEdit(QWidget *parent = nullptr);

    void setPostfix(const QString &postfix);
    QString postfix() const { return _postfix; }
    // The text followed by the suffix.
    QString fullText() const;
    // A text that ends with the suffix loses it; the rest becomes the text.
    void setFullText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _postfix;
};

} // namespace ZAV
