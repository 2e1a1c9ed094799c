/*
 * Polls every 10 ms for a visible modal widget and answers it. The timer keeps firing inside the
 * event loop that a dialog's exec() runs, so a test can create the object first and then make the
 * blocking call. A standard button sends check() to pressStandardButton(); otherwise check() runs
 * the callback and clicks the named button or rejects.
 */
#include "modalanswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

ModalAnswer::ModalAnswer(const QString &buttonName, Prepare prepare, bool once)
    : _buttonName(buttonName)
    , _prepare(std::move(prepare))
    , _once(once)
{
    connect(&_timer, &QTimer::timeout, this, &ModalAnswer::check);
    _timer.start(10);
}

ModalAnswer::ModalAnswer(QDialogButtonBox::StandardButton button, bool once)
    : _standardButton(button)
    , _once(once)
{
    connect(&_timer, &QTimer::timeout, this, &ModalAnswer::check);
    _timer.start(10);
}

void ModalAnswer::pressStandardButton(QWidget *modal)
{
    QAbstractButton *button = nullptr;
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        button = box->button(QMessageBox::StandardButton(int(_standardButton)));
    else if (auto *buttonBox = modal->findChild<QDialogButtonBox *>())
        button = buttonBox->button(_standardButton);
    // Returns before counting or stopping the timer, so a dialog without the button does not use
    // up a `once` answer.
    if (!button)
        return;

    // Recorded before the click, which may close or destroy the dialog. The timer stops first too,
    // so a dialog opened by the click is not answered under `once`.
    ++answered;
    if (_once)
        _timer.stop();
    title = modal->windowTitle();
    objectName = modal->objectName();
    auto *box = qobject_cast<QMessageBox *>(modal);
    text = box ? box->text() : QString();
    hadParent = modal->parentWidget() != nullptr;
    button->click();
}

void ModalAnswer::check()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (_standardButton != QDialogButtonBox::NoButton) {
        pressStandardButton(modal);
        return;
    }
    hadParent = modal->parentWidget() != nullptr;
    title = modal->windowTitle();
    objectName = modal->objectName();
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        text = box->text();
    if (_prepare)
        _prepare(modal);
    ++answered;
    if (_once)
        _timer.stop();
    // Looked up after `prepare`, so a button that it adds or renames is found.
    auto *button
        = _buttonName.isEmpty() ? nullptr : modal->findChild<QAbstractButton *>(_buttonName);
    if (button) {
        button->click();
    } else if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && dialog->isVisible()) {
        // Unless `prepare` answered it already.
        dialog->reject();
    }
}
