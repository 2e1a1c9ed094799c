#include "socketapi/socketapiprompt.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ZAV::SocketApiPrompt {

void confirm(QObject *context, const QString &objectName, const QString &title, const QString &text,
             const QString &acceptText, const std::function<void(bool confirmed)> &answer)
{
    auto *box = new QMessageBox(QMessageBox::Question, title, text,
                                QMessageBox::Yes | QMessageBox::Cancel);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Yes)->setText(acceptText);
    // Nothing happens unless the user says so.
    box->setDefaultButton(QMessageBox::Cancel);
    // Answered before anything else, as the program's other questions are; shown without
    // waiting for the answer here.
    box->setWindowModality(Qt::ApplicationModal);

    const QPointer<QObject> alive(context);
    QObject::connect(box, &QMessageBox::finished, box, [alive, answer](int result) {
        if (alive)
            answer(result == QMessageBox::Yes);
    });
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace ZAV::SocketApiPrompt
