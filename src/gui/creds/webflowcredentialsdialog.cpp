/*
 * Runs a browser login inside a dialog and passes the resulting user and app password on through
 * urlCatched. The constructor builds the labels and, if asked for, the login widget, whose result
 * comes back to slotFlow2AuthResult; style changes and activations of the window reach the widget
 * as signals. However the dialog ends, handleClose stops the login and emits onClose once.
 */
#include "creds/webflowcredentialsdialog.h"

#include "app/application.h"
#include "base/guiutility.h"
#include "base/wizardcommon.h"
#include "creds/flow2authwidget.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace ZAV {

WebFlowCredentialsDialog::WebFlowCredentialsDialog(Account *account, bool useFlow2, QWidget *parent)
    : QDialog(parent)
    , _useFlow2(useFlow2)
    , _errorLabel(new QLabel)
    , _infoLabel(new QLabel)
    , _layout(new QVBoxLayout(this))
    , _containerLayout(new QVBoxLayout)
{
    setObjectName(QStringLiteral("WebFlowCredentialsDialog"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The container takes the spacing and margins the outer layout had.
    _containerLayout->setSpacing(_layout->spacing());
    _containerLayout->setContentsMargins(_layout->contentsMargins());
    // Zeroed only after the copies above; the other way round the container would copy zeros.
    _layout->setSpacing(0);
    _layout->setContentsMargins(0, 0, 0, 0);

    _infoLabel->setObjectName(QStringLiteral("infoLabel"));
    // The text carries a server address, so anything in it that looks like a tag is shown as
    // typed.
    _infoLabel->setTextFormat(Qt::PlainText);
    _infoLabel->setAlignment(Qt::AlignCenter);
    // The notice names the server's whole address: it wraps rather than widen the dialog.
    _infoLabel->setWordWrap(true);
    _containerLayout->addWidget(_infoLabel);

    if (_useFlow2) {
        _flow2AuthWidget = new Flow2AuthWidget;
        _containerLayout->addWidget(_flow2AuthWidget);
        connect(_flow2AuthWidget, &Flow2AuthWidget::authResult, this,
                &WebFlowCredentialsDialog::slotFlow2AuthResult);
        connect(this, &WebFlowCredentialsDialog::styleChanged, _flow2AuthWidget,
                &Flow2AuthWidget::slotStyleChanged);
        connect(this, &WebFlowCredentialsDialog::onActivate, _flow2AuthWidget,
                &Flow2AuthWidget::slotPollNow);
        // Started last: a result that came during this call would be lost if authResult were not
        // connected yet.
        _flow2AuthWidget->startAuth(account);
    }

    _errorLabel->setObjectName(QStringLiteral("errorLabel"));
    _errorLabel->setTextFormat(Qt::PlainText);
    WizardCommon::initErrorLabel(_errorLabel);
    _containerLayout->addWidget(_errorLabel);

    _layout->addLayout(_containerLayout);

    // The cast yields null when qApp is another application class, and the dialog then goes
    // without this signal.
    if (auto *application = qobject_cast<Application *>(qApp)) {
        connect(application, &Application::isShowingSettingsDialog, this,
                &WebFlowCredentialsDialog::slotShowSettingsDialog);
    }
}

void WebFlowCredentialsDialog::setInfoText(const QString &msg)
{
    _infoLabel->setText(msg);
}

void WebFlowCredentialsDialog::closeEvent(QCloseEvent *event)
{
    handleClose();
    QDialog::closeEvent(event);
}

void WebFlowCredentialsDialog::done(int result)
{
    QDialog::done(result);
    // Escape ends the dialog without a close event.
    handleClose();
}

// Closing a visible dialog arrives here twice: closeEvent calls it first, then QDialog::closeEvent
// rejects the dialog, which leads through done. The flag lets only the first call pass.
void WebFlowCredentialsDialog::handleClose()
{
    if (_closed)
        return;
    _closed = true;
    if (_flow2AuthWidget) {
        _flow2AuthWidget->resetAuth();
        _flow2AuthWidget->deleteLater();
        // The widget lives on until the event loop deletes it; the null keeps flow2AuthWidget()
        // from handing it out meanwhile.
        _flow2AuthWidget = nullptr;
    }
    emit onClose();
}

void WebFlowCredentialsDialog::changeEvent(QEvent *event)
{
    // Back from the browser, the activation asks the server at once.
    Utility::onWindowChange(
        event, this, [this] { emit styleChanged(); }, [this] { emit onActivate(); });
    QDialog::changeEvent(event);
}

void WebFlowCredentialsDialog::slotFlow2AuthResult(Flow2Auth::Result result,
                                                   const QString &errorString, const QString &user,
                                                   const QString &appPassword)
{
    Q_UNUSED(errorString)
    if (result == Flow2Auth::LoggedIn)
        emit urlCatched(user, appPassword, QString());
    else
        slotShowSettingsDialog();
}

void WebFlowCredentialsDialog::slotShowSettingsDialog()
{
    // Brought to the front after the settings window that was just shown.
    QTimer::singleShot(100, this, [this] {
        // The dialog is the timer's context, so nothing runs here once it is destroyed.
        showNormal();
        raise();
        activateWindow();
    });
}

} // namespace ZAV
