#pragma once

#include <QDialogButtonBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

// Answers the modal dialogs that come up while it lives: finds
// QApplication::activeModalWidget(), lets `prepare` fill it in, and presses the button of
// that object name (rejects the dialog when it has none, or no name is given, unless `prepare`
// answered it). Or, given a standard button, presses that button of a message box or of a
// dialog's button box, and leaves a dialog without one alone. Keeps what the last one showed.
class ModalAnswer : public QObject
{
public:
    using Prepare = std::function<void(QWidget *dialog)>;

    // Once: only the first dialog is answered; otherwise every one.
    explicit ModalAnswer(const QString &buttonName, Prepare prepare = {}, bool once = true);
    // Every dialog unless once is set.
    explicit ModalAnswer(QDialogButtonBox::StandardButton button, bool once = false);

    QString title;
    QString text;
    QString objectName;
    bool hadParent = false;
    int answered = 0;

private:
    void check();
    void pressStandardButton(QWidget *modal);

    QString _buttonName;
    QDialogButtonBox::StandardButton _standardButton = QDialogButtonBox::NoButton;
    Prepare _prepare;
    bool _once;
    QTimer _timer;
};
