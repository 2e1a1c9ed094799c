/*
 * Polls every 10 ms for a visible modal widget and clicks one chosen button on it, also from
 * within the dialog's own event loop. The timer is not stopped here, so a dialog still open after
 * the click is pressed and counted again at the next tick.
 */
#include "modalbuttonpress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

ModalButtonPress::ModalButtonPress(QDialogButtonBox::StandardButton button, Prepare prepare)
    : _button(button)
    , _prepare(std::move(prepare))
{
    connect(&_timer, &QTimer::timeout, this, &ModalButtonPress::check);
    _timer.start(10);
}

ModalButtonPress::ModalButtonPress(const QString &buttonName, Prepare prepare)
    : _buttonName(buttonName)
    , _prepare(std::move(prepare))
{
    connect(&_timer, &QTimer::timeout, this, &ModalButtonPress::check);
    _timer.start(10);
}

void ModalButtonPress::check()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;

    QAbstractButton *button = nullptr;
    // A name given at construction wins; the standard button is looked at only when the name is
    // empty.
    if (!_buttonName.isEmpty()) {
        button = modal->findChild<QAbstractButton *>(_buttonName);
    } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        button = box->button(QMessageBox::StandardButton(int(_button)));
    } else if (auto *buttonBox = modal->findChild<QDialogButtonBox *>()) {
        button = buttonBox->button(_button);
    }
    if (!button)
        return;

    // Title and text are taken before `prepare`, so they show the dialog as it came up, and before
    // the click, which may destroy it.
    ++answered;
    title = modal->windowTitle();
    auto *box = qobject_cast<QMessageBox *>(modal);
    text = box ? box->text() : QString();
    hadParent = modal->parentWidget() != nullptr;
    if (_prepare)
        _prepare(modal);
    button->click();
}
