#pragma once

#include <QDialogButtonBox>
#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

// Answers the modal dialogs that come up while it lives: finds
// QApplication::activeModalWidget() and presses its standard button (of a message box or of a
// button box), or the button with the given object name. Keeps what the last one showed.
class ModalButtonPress : public QObject
{
public:
    explicit ModalButtonPress(QDialogButtonBox::StandardButton button);
    explicit ModalButtonPress(const QString &buttonName);

    int answered = 0;
    QString title;
    QString text;
    bool hadParent = false;

private:
    void check();

    QDialogButtonBox::StandardButton _button = QDialogButtonBox::NoButton;
    QString _buttonName;
    QTimer _timer;
};
