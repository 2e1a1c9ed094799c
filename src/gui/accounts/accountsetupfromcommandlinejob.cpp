/*
 * Sets up one account without the wizard and then ends the program with exit code 0 or 1. Local
 * checks come first, then a request for the user's details, then an authenticated PROPFIND of the
 * WebDAV root; only after those is the account registered, saved and given its folder. The network
 * steps are asynchronous, each started from the reply to the one before, with the account under
 * construction kept in _account. A step that fails reports it and returns, so nothing after it
 * runs. The exit itself waits, for a limited time, until the credential store has confirmed the
 * app password.
 */
#include "accounts/accountsetupfromcommandlinejob.h"

#include "accounts/accountmanager.h"
#include "accounts/connectionvalidator.h"
#include "accounts/foldermanaccountinterface.h"
#include "accounts/ssldialogerrorhandler.h"
#include "config/configfile.h"
#include "creds/abstractcredentials.h"
#include "creds/webflowcredentials.h"
#include "filesystembase.h"
#include "network/jsonapijob.h"
#include "network/webdavjobs.h"
#include "utilitysystem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTextDocumentFragment>
#include <QTimer>

#include <cstdio>

namespace ZAV {

Q_LOGGING_CATEGORY(lcAccountSetupCommandLineJob, "brennicdrive.gui.accountsetupcommandlinejob",
                   QtInfoMsg)

namespace {

// Whoever set the account up from a terminal reads there what went wrong, or that the
// program waits for an answer in a window.
void writeToTerminal(const QString &text)
{
    // The text is converted to the encoding of the system's locale, which a terminal expects, and
    // flushed so that it is visible before the program waits or ends.
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// The certificate question of the set-up's account, announced on the terminal: a set-up
// started from a script would otherwise seem to hang.
class CommandLineSslErrorHandler : public SslDialogErrorHandler
{
protected:
    void aboutToAsk(const QList<QSslError> &errors, const AccountPtr &account) override
    {
        QStringList reasons;
        // Several certificates of a chain can raise the same error; the text is listed once, so
        // two identical errors and a different one give two reasons.
        for (const QSslError &error : errors) {
            if (!reasons.contains(error.errorString()))
                reasons.append(error.errorString());
        }
        // The handler has no Q_OBJECT of its own, so it borrows the job's tr() and with it the
        // job's translation context.
        writeToTerminal(AccountSetupFromCommandLineJob::tr(
                            "The certificate of %1 is not trusted (%2). Waiting for your answer "
                            "in the window that asks whether to trust it...")
                            .arg(account->url().toString(), reasons.join(QStringLiteral("; "))));
    }
};

} // namespace

// The strings and the address are taken by value and moved into the fields, so the job does not
// depend on the caller's variables while its requests are running.
AccountSetupFromCommandLineJob::AccountSetupFromCommandLineJob(QString appPassword, QString userId,
                                                               QUrl serverUrl, QString localDirPath,
                                                               Vfs::Mode vfsMode,
                                                               QString remoteDirPath,
                                                               QObject *parent)
    : QObject(parent)
    , _appPassword(std::move(appPassword))
    , _userId(std::move(userId))
    , _serverUrl(std::move(serverUrl))
    , _localDirPath(std::move(localDirPath))
    , _vfsMode(vfsMode)
    , _remoteDirPath(std::move(remoteDirPath))
{ }

void AccountSetupFromCommandLineJob::handleAccountSetupFromCommandLine()
{
    // The key is the user id, "@" and the bare host name; the port and path of the address play no
    // part in it. The check comes before the folder is touched, so a duplicate account leaves the
    // disk as it was.
    if (AccountManager::instance()->accountFromUserId(
            QStringLiteral("%1@%2").arg(_userId, _serverUrl.host()))) {
        fail(tr("Account %1 already exists!").arg(QDir::toNativeSeparators(_userId)));
        return;
    }

    if (!_localDirPath.isEmpty()) {
        const QDir folder(_localDirPath);
        // Hidden and system entries count too, so a folder that holds nothing but a dot file is
        // refused. An existing folder that is really empty is accepted and used.
        if (folder.exists()
            && !folder
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                               | QDir::System)
                    .isEmpty()) {
            fail(tr("Local folder %1 already exists and is non-empty!")
                     .arg(QDir::toNativeSeparators(_localDirPath)));
            return;
        }

        qCInfo(lcAccountSetupCommandLineJob) << "Creating folder" << _localDirPath;
        // mkpath also creates missing parent folders. An existing folder skips the call.
        if (!folder.exists() && !QDir().mkpath(_localDirPath)) {
            fail(tr("Folder creation failed. Could not create local folder %1")
                     .arg(QDir::toNativeSeparators(_localDirPath)));
            return;
        }
        FileSystem::setFolderMinimumPermissions(_localDirPath);
        Utility::setupFavLink(_localDirPath);
    }

    auto *credentials = new WebFlowCredentials(_userId, _appPassword);
    _account = AccountManager::createAccount();
    // Takes the place of the certificate handler that createAccount attached. It must be set
    // before fetchUserName, whose request is the first that can raise the certificate question.
    _account->setSslErrorHandler(new CommandLineSslErrorHandler);
    _account->setCredentials(credentials);
    // A login written into the address is no part of the account: stored with it, its
    // password would lie in the configuration file in the clear.
    _account->setUrl(_serverUrl.adjusted(QUrl::RemoveUserInfo));

    fetchUserName();
}

// First request with the new credentials. It asks the server who the user is; the answer, good or
// bad, arrives in handleUserName.
void AccountSetupFromCommandLineJob::fetchUserName()
{
    auto *fetchUserNameJob = new JsonApiJob(_account, QStringLiteral("/ocs/v1.php/cloud/user"));
    connect(fetchUserNameJob, &JsonApiJob::jsonReceived, this,
            &AccountSetupFromCommandLineJob::handleUserName);
    fetchUserNameJob->start();
}

// Turns a failed user request into one sentence for the terminal. The cases run from the most
// specific to the most general: HTTP fine but the API status wrong, handshake refused, login
// refused, another HTTP status, and finally no HTTP answer at all. Without a reply there is
// nothing to tell and the result is empty.
QString AccountSetupFromCommandLineJob::userRequestFailure(const QNetworkReply *reply,
                                                           int statusCode) const
{
    // A password written into the address stays out of what is said and kept.
    const QString server = _serverUrl.toString(QUrl::RemoveUserInfo);
    if (!reply)
        return {};
    // When no HTTP response arrived the attribute is unset and converts to 0, which is how the
    // last return is reached.
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (reply->error()) {
    // The transfer itself worked, so the only useful number is the status from the JSON body, not
    // the HTTP one.
    case QNetworkReply::NoError:
        return tr("The server %1 did not give the details of the user %2 (status %3).")
            .arg(server, _userId)
            .arg(statusCode);
    case QNetworkReply::SslHandshakeFailedError:
        return tr("The connection to %1 is not trusted: %2.").arg(server, reply->errorString());
    default:
        break;
    }
    // Tested before the general status text below, which would otherwise report a wrong password
    // as a bare "401" with its reason phrase.
    if (httpStatus == 401 || httpStatus == 403)
        return tr("The server %1 refused the login of %2: the user id or the app password is "
                  "wrong.")
            .arg(server, _userId);
    if (httpStatus > 0)
        return tr("The server %1 answered %2 %3.")
            .arg(server, QString::number(httpStatus),
                 reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    return tr("The server %1 cannot be reached: %2.").arg(server, reply->errorString());
}

void AccountSetupFromCommandLineJob::handleUserName(const QJsonDocument &json, int statusCode)
{
    const auto *job = qobject_cast<JsonApiJob *>(sender());
    // deleteLater only takes effect back in the event loop, so job and its reply can still be read
    // further down in this call.
    if (sender())
        sender()->deleteLater();

    // 100 is the success status of version 1 of the OCS API, the version named in the request
    // path. It is not an HTTP status: an HTTP 200 with another OCS status still fails here.
    if (statusCode != 100) {
        // Has to be stored before fail(), because the exit routine appends it to the general
        // message.
        _failureDetail = userRequestFailure(job ? job->reply() : nullptr, statusCode);
        fail(tr("Could not fetch username."));
        return;
    }
    // A missing level gives an empty object instead of an error, so the lookups below then yield
    // empty strings.
    const QJsonObject data = json.object()
                                 .value(QStringLiteral("ocs"))
                                 .toObject()
                                 .value(QStringLiteral("data"))
                                 .toObject();
    // The id the server reports can differ from the one typed for the login, so it is stored
    // separately, before the WebDAV request is made.
    _account->setDavUser(data.value(QStringLiteral("id")).toString());
    _account->setDavDisplayName(data.value(QStringLiteral("display-name")).toString());
    checkLastModifiedWithPropfind();
}

// Proves the login against the WebDAV root. It runs again after an accepted redirect, each time
// with the account's current address.
void AccountSetupFromCommandLineJob::checkLastModifiedWithPropfind()
{
    auto *job = new PropfindJob(_account, QStringLiteral("/"), this);
    // A refused login is left to the failure slot here, which asks the credentials about the reply
    // and words the message.
    job->setIgnoreCredentialFailure(true);
    // Redirects are judged here: a moved WebDAV root may move the account.
    job->setFollowRedirects(false);
    // One property is enough: the success slot takes no arguments, so what counts is that the
    // request is answered, not the date.
    job->setProperties({QByteArrayLiteral("getlastmodified")});
    connect(job, &PropfindJob::result, this,
            &AccountSetupFromCommandLineJob::accountSetupFromCommandLinePropfindHandleSuccess);
    connect(job, &PropfindJob::finishedWithError, this,
            &AccountSetupFromCommandLineJob::accountSetupFromCommandLinePropfindHandleFailure);
    job->start();
}

// Sorts out why the PROPFIND gave no result. An acceptable redirect starts a new attempt and a 404
// counts as success; everything else becomes an error message for fail() at the end.
void AccountSetupFromCommandLineJob::accountSetupFromCommandLinePropfindHandleFailure()
{
    const auto *job = qobject_cast<PropfindJob *>(sender());
    if (!job) {
        fail(
            tr("Cannot check for authed redirects. This slot should be invoked from PropfindJob!"));
        return;
    }
    QNetworkReply *reply = job->reply();

    QString errorMsg;
    // Looked at before the error code, since an unfollowed redirect is not a network error and
    // would otherwise end up as an "invalid response".
    QUrl redirectUrl = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!redirectUrl.isEmpty()) {
        // The Location header may be relative; resolving it against the requested address gives
        // the full target.
        redirectUrl = reply->url().resolved(redirectUrl);
        qCInfo(lcAccountSetupCommandLineJob) << "Authed request was redirected to" << redirectUrl;

        // A WebDAV root found below another path moves the account there, within its host.
        const QString davPath = _account->davPath();
        const QString redirectPath = redirectUrl.path();
        QUrl newUrl = redirectUrl;
        // Cuts the WebDAV part off the end to find the new account root. With a davPath of
        // "/remote.php/dav/" (16 characters), the target "/cloud/remote.php/dav/" (22) leaves the
        // first 6, "/cloud". If the target does not end in davPath the cut is meaningless, but the
        // condition below then discards newUrl.
        newUrl.setPath(redirectPath.left(redirectPath.size() - davPath.size()));
        newUrl.setQuery(QString());
        newUrl.setFragment(QString());
        if (redirectPath.endsWith(davPath)
            && ConnectionValidator::isAcceptableUrlMove(_account->url(), newUrl)) {
            qCInfo(lcAccountSetupCommandLineJob) << "Setting account url to" << newUrl.toString();
            _account->setUrl(newUrl);
            // The new address has to pass the same check itself before the account is added. The
            // return keeps this attempt from being reported as failed.
            checkLastModifiedWithPropfind();
            return;
        }
        // The address is escaped because the exit routine parses the message as HTML before
        // printing it.
        errorMsg = tr("The authenticated request to the server was redirected to \"%1\". The URL "
                      "is bad, the server is misconfigured.")
                       .arg(redirectUrl.toString().toHtmlEscaped());
    } else if (reply->error() == QNetworkReply::ContentNotFoundError) {
        // The credentials work; the WebDAV root is just not there for a PROPFIND.
        accountSetupFromCommandLinePropfindHandleSuccess();
        return;
    } else if (reply->error() != QNetworkReply::NoError) {
        // Separates a refused login, where a browser visit may help, from other errors, where the
        // job's own error text says more.
        if (!_account->credentials()->stillValid(reply)) {
            errorMsg = tr("Access forbidden by server. To verify that you have proper access, "
                          "<a href=\"%1\">click here</a> to access the service with your "
                          "browser.")
                           .arg(_account->url().toString().toHtmlEscaped());
        } else {
            errorMsg = const_cast<PropfindJob *>(job)->errorStringParsingBody();
        }
    } else {
        // Neither a redirect nor a network error, yet the job reported failure: the answer was not
        // usable as a PROPFIND result.
        errorMsg = tr("There was an invalid response to an authenticated WebDAV request");
    }

    fail(tr("Account %1 setup from command line failed with error: %2.")
             .arg(_account->displayName(), errorMsg));
}

// Registers and saves the proven account, then adds the folder if one was given. The failure slot
// also calls this directly for a 404, so it must not rely on sender() being a job that succeeded.
void AccountSetupFromCommandLineJob::accountSetupFromCommandLinePropfindHandleSuccess()
{
    AccountManager *manager = AccountManager::instance();
    const AccountStatePtr accountState = manager->addAccount(_account);
    // The account has just proven its login, and the program ends with the set-up: a
    // connection check now would only repeat it (the next start checks anyway).
    accountState->stopConnectionChecks();
    // Saving writes the app password to the credential store, which answers later: the
    // program must not end before it did.
    if (auto *credentials = qobject_cast<WebFlowCredentials *>(_account->credentials())) {
        // The flag and the connection must both be in place before save(). If the confirmation
        // came first, the flag would stay set and the exit would sit out the whole timeout.
        _storingSecrets = true;
        connect(
            credentials, &WebFlowCredentials::persisted, this, [this] { _storingSecrets = false; },
            Qt::SingleShotConnection);
    }
    manager->save(true);

    // Without a local folder the account alone is the complete result, and the set-up ends as a
    // success.
    if (_localDirPath.isEmpty()) {
        qCInfo(lcAccountSetupCommandLineJob) << "Set up a new account without a folder.";
        succeed(tr("Account %1 setup from command line success.").arg(_account->displayName()));
        return;
    }
    setupLocalSyncFolder(accountState.data());
}

void AccountSetupFromCommandLineJob::setupLocalSyncFolder(AccountState *accountState)
{
    FolderManAccountInterface *folders = FolderManAccountInterface::instance();
    // A missing folder interface is treated like a failed folder creation and leads to the removal
    // of the account below. An empty remote path stands for the root, "/".
    if (folders
        && folders->addFolderFromCommandLine(
            accountState, _localDirPath,
            _remoteDirPath.isEmpty() ? QStringLiteral("/") : _remoteDirPath, _vfsMode)) {
        qCInfo(lcAccountSetupCommandLineJob).noquote()
            << QStringLiteral("Folder %1 setup from command line success.").arg(_localDirPath);
        // Said only once the folder exists, since the notice describes the virtual files that the
        // folder has.
        if (!_virtualFilesNotice.isEmpty()) {
            qCInfo(lcAccountSetupCommandLineJob).noquote() << _virtualFilesNotice;
            writeToTerminal(_virtualFilesNotice);
        }
        succeed(tr("Account %1 setup from command line success.").arg(_account->displayName()));
        return;
    }

    // The app password is the administrator's, handed over to set this device up: the
    // account goes, but the app password stays valid on the server.
    if (auto *credentials = _account->credentials())
        credentials->forgetSensitiveData();
    // accountState is not used after this call; the message takes the display name from _account,
    // which the job holds itself.
    AccountManager::instance()->deleteAccount(accountState);
    fail(tr("Account %1 setup from command line failed, due to folder creation failure.")
             .arg(_account->displayName()));
}

// Last stop of a set-up: logs the outcome, records or clears the failure kept for the next start,
// and schedules the exit. The exit code is 1 for a failure and 0 otherwise.
void AccountSetupFromCommandLineJob::printAccountSetupFromCommandLineStatusAndExit(
    const QString &status, bool isFailure)
{
    if (isFailure) {
        qCWarning(lcAccountSetupCommandLineJob).noquote() << status;
        // The terminal gets plain text (some texts carry a link for the window).
        QString text = QTextDocumentFragment::fromHtml(status).toPlainText();
        // Added after the conversion from HTML, so a "<" or "&" in a network error stays as it is
        // instead of being read as markup.
        if (!_failureDetail.isEmpty())
            text += QLatin1Char(' ') + _failureDetail;
        writeToTerminal(text);
        // Whoever starts the program next, maybe without a terminal, meets the account wizard:
        // it says what went wrong here.
        ConfigFile().setCommandLineSetupFailure(withoutUrlUserInfo(text),
                                                QDateTime::currentDateTime());
    } else {
        qCInfo(lcAccountSetupCommandLineJob).noquote() << status;
        // A success wipes the failure of an earlier attempt, which would otherwise still be on
        // record at the next start.
        ConfigFile().clearCommandLineSetupFailure();
    }

    const int exitCode = isFailure ? 1 : 0;
    // A local check can fail before the event loop runs, and QCoreApplication::exit has no effect
    // then. The zero timer delays the exit until the loop is running.
    QTimer::singleShot(0, this, [this, exitCode] { exitWhenStored(exitCode); });
}

QString AccountSetupFromCommandLineJob::withoutUrlUserInfo(QString text) const
{
    // Network errors name the address they were sent to, user and password included.
    if (_serverUrl.userInfo().isEmpty())
        return text;
    // The same login can be spelled differently depending on who formatted the address: the
    // password "p@s" of u1 appears as "u1:p%40s@" encoded and as "u1:p@s@" decoded. Each form is
    // removed together with its closing "@", which leaves the host directly after the slashes.
    for (const QUrl::ComponentFormattingOptions format :
         {QUrl::FullyEncoded, QUrl::PrettyDecoded, QUrl::FullyDecoded})
        text.remove(_serverUrl.userInfo(format) + QLatin1Char('@'));
    return text;
}

// Ends the program at once if no app password is on its way to the credential store, otherwise on
// the store's confirmation or the timeout, whichever comes first.
void AccountSetupFromCommandLineJob::exitWhenStored(int exitCode)
{
    if (!_storingSecrets || !_account || !_account->credentials()) {
        exitNow(exitCode);
        return;
    }
    // The cast cannot give null here: _storingSecrets is set only after the same cast of the
    // account's credentials has succeeded.
    connect(qobject_cast<WebFlowCredentials *>(_account->credentials()),
            &WebFlowCredentials::persisted, this, [this, exitCode] { exitNow(exitCode); });
    // Keeps a store that never answers from hanging a script. The exit code stays that of the
    // set-up; the missing confirmation is only logged.
    QTimer::singleShot(storeWaitTimeoutMs, this, [this, exitCode] {
        qCWarning(lcAccountSetupCommandLineJob)
            << "The credential store did not confirm the app password in time";
        exitNow(exitCode);
    });
}

void AccountSetupFromCommandLineJob::exitNow(int exitCode)
{
    // Both the confirmation and the timer can arrive while the loop winds down; the first one
    // decides and the second does nothing.
    if (_exiting)
        return;
    _exiting = true;
    deleteLater();
    QCoreApplication::exit(exitCode);
}

} // namespace ZAV
