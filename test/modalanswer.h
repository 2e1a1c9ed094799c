#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

// Answers the modal dialogs that come up while it lives: finds
// QApplication::activeModalWidget(), lets `prepare` fill it in, and presses the button of
// that object name (rejects the dialog when it has none, or no name is given, unless `prepare`
// answered it). Keeps what the last one showed.
class ModalAnswer : public QObject
{
public:
    using Prepare = std::function<void(QWidget *dialog)>;

    // Once: only the first dialog is answered; otherwise every one.
    explicit ModalAnswer(const QString &buttonName, Prepare prepare = {}, bool once = true);

    QString title;
    QString text;
    QString objectName;
    int answered = 0;

private:
    void check();

    QString _buttonName;
    Prepare _prepare;
    bool _once;
    QTimer _timer;
};
