/*
 * Asks the user for a password in a dialog and stores the answer. A round takes three steps:
 * askFromUser() waits a moment, askFromUserAsync() learns which login kind the server wants, and
 * showDialog() opens the dialog if that kind is Basic. The round ends in asked() after a password,
 * a cancel or an unsuitable login kind alike, so _ready and not the signal tells whether a
 * password came.
 */
#include "creds/httpcredentialsgui.h"

#include "account/account.h"
#include "config/theme.h"
#include "network/determineauthtypejob.h"
#include "utility.h"

#include <QInputDialog>
#include <QLabel>
#include <QMetaEnum>
#include <QTimer>

namespace ZAV {

Q_LOGGING_CATEGORY(lcHttpCredentialsGui, "brennicdrive.sync.credentials.http.gui", QtInfoMsg)

HttpCredentialsGui::HttpCredentialsGui() = default;

HttpCredentialsGui::HttpCredentialsGui(const QString &user, const QString &password,
                                       const QByteArray &clientCertBundle,
                                       const QByteArray &clientCertPassword)
    : HttpCredentials(user, password, clientCertBundle, clientCertPassword)
{ }

void HttpCredentialsGui::askFromUser()
{
    // The caller is often still in the handling of a reply.
    QTimer::singleShot(100, this, &HttpCredentialsGui::askFromUserAsync);
}

void HttpCredentialsGui::askFromUserAsync()
{
    // Not a child of the credentials: the job holds the account, which owns them. It goes
    // by itself once it has answered.
    auto *job = new DetermineAuthTypeJob(_account->sharedFromThis());
    // With the credentials as context, an answer that comes after their end is dropped instead of
    // reaching a dead object.
    connect(job, &DetermineAuthTypeJob::authType, this,
            [this](DetermineAuthTypeJob::AuthType type) {
                if (type == DetermineAuthTypeJob::Basic) {
                    showDialog();
                    return;
                }
                // A typed password is no use for another login kind, so the round ends here with
                // _ready as it was.
                qCWarning(lcHttpCredentialsGui)
                    << "Bad http auth type:"
                    << QMetaEnum::fromType<DetermineAuthTypeJob::AuthType>().valueToKey(type);
                emit asked();
            });
    job->start();
}

void HttpCredentialsGui::showDialog()
{
    // The text is shown as HTML, so names are escaped. All three go into one arg() call: a user
    // name that contains "%3" is then not taken for a placeholder.
    QString msg = tr("Please enter %1 password:<br>"
                     "<br>"
                     "Username: %2<br>"
                     "Account: %3<br>")
                      .arg(Utility::escape(Theme::instance()->appNameGUI()), Utility::escape(_user),
                           Utility::escape(_account->displayName()));

    const QString reqTxt = requestAppPasswordText(_account);
    if (!reqTxt.isEmpty())
        msg += QStringLiteral("<br>") + reqTxt + QStringLiteral("<br>");
    if (!_fetchErrorString.isEmpty()) {
        msg += QStringLiteral("<br>")
            + tr("Reading from keychain failed with error: \"%1\"")
                  .arg(Utility::escape(_fetchErrorString))
            + QStringLiteral("<br>");
    }

    auto *dialog = new QInputDialog;
    dialog->setObjectName(QStringLiteral("passwordDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->setWindowTitle(tr("Enter Password"));
    dialog->setLabelText(msg);
    dialog->setTextValue(_previousPassword);
    dialog->setTextEchoMode(QLineEdit::Password);
    // The label exists only after setLabelText(). Without this setting a click on the app password
    // link would not open the browser.
    if (auto *dialogLabel = dialog->findChild<QLabel *>()) {
        dialogLabel->setOpenExternalLinks(true);
        dialogLabel->setTextFormat(Qt::RichText);
    }

    dialog->open();
    // open() does not block, so connecting after it misses nothing. The dialog deletes itself
    // later, through the event loop, so its text can still be read here.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result == QDialog::Accepted) {
            _password = dialog->textValue();
            _ready = true;
            persist();
        }
        emit asked();
    });
}

QString HttpCredentialsGui::requestAppPasswordText(const Account *account)
{
    const int version = account->serverVersionInt();
    QString url = account->url().toString();
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);

    QString path;
    // Newest first, because version 13 would also pass the tests for 12 and 11. A 12.0.4 server
    // fails the first test and gets the "personal#security" page.
    if (version >= Account::makeServerVersion(13, 0, 0))
        path = QStringLiteral("/index.php/settings/user/security");
    else if (version >= Account::makeServerVersion(12, 0, 0))
        path = QStringLiteral("/index.php/settings/personal#security");
    else if (version >= Account::makeServerVersion(11, 0, 0))
        path = QStringLiteral("/index.php/settings/user/security#security");
    else
        return {};

    return tr("<a href=\"%1\">Click here</a> to request an app password from the web interface.")
        .arg(url + path);
}

} // namespace ZAV
