#pragma once

#include <QDialogButtonBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

// Answers the modal dialogs that come up while it lives: finds
// QApplication::activeModalWidget() and presses its standard button (of a message box or of a
// button box), or the button with the given object name; `prepare`, when given, fills the
// dialog in first. Keeps what the last one showed.
class ModalButtonPress : public QObject
{
public:
    using Prepare = std::function<void(QWidget *dialog)>;

    explicit ModalButtonPress(QDialogButtonBox::StandardButton button, Prepare prepare = {});
    explicit ModalButtonPress(const QString &buttonName, Prepare prepare = {});

    int answered = 0;
    QString title;
    QString text;
    bool hadParent = false;

private:
    void check();

    QDialogButtonBox::StandardButton _button = QDialogButtonBox::NoButton;
    QString _buttonName;
    Prepare _prepare;
    QTimer _timer;
};
