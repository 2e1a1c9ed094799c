#pragma once

#include <QFrame>
#include <QIcon>
#include <QList>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace ZAV {

// A bar inside a page that tells the user something in passing: a coloured frame by the kind
// of message, an icon, a text (rich text allowed) and a button for each action added to it
// (QWidget::addAction and removeAction), with a close button that hides the bar.
class MessageBar : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(MessageType messageType READ messageType WRITE setMessageType)
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon)
    Q_PROPERTY(bool closeButtonVisible READ isCloseButtonVisible WRITE setCloseButtonVisible)

public:
    enum MessageType {
        Positive = 0,
        Information = 1,
        Warning = 2,
        Error = 3,
    };
    Q_ENUM(MessageType)

    explicit MessageBar(QWidget *parent = nullptr);

    QString text() const;
    MessageType messageType() const { return _type; }
    QIcon icon() const { return _icon; }
    bool isCloseButtonVisible() const;

    // The colour that marks the kind of message.
    static QColor typeColour(MessageType type);
    // The button that stands for an action of the bar, or null.
    QToolButton *buttonFor(QAction *action) const;

public slots:
    void setText(const QString &text);
    void setMessageType(ZAV::MessageBar::MessageType type);
    void setIcon(const QIcon &icon);
    void setCloseButtonVisible(bool visible);

protected:
    void actionEvent(QActionEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateIcon();

    MessageType _type = Information;
    QIcon _icon;
    QLabel *_iconLabel;
    QLabel *_textLabel;
    QHBoxLayout *_buttons;
    QToolButton *_closeButton;
    QList<QToolButton *> _actionButtons;
};

} // namespace ZAV
