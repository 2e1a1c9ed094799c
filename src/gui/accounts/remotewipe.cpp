#include "accounts/remotewipe.h"

#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "accounts/foldermanaccountinterface.h"
#include "utility.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QUrlQuery>

namespace ZAV {

Q_LOGGING_CATEGORY(lcRemoteWipe, "brennicdrive.gui.remotewipe", QtInfoMsg)

namespace {

const char checkPathC[] = "/index.php/core/wipe/check";
const char successPathC[] = "/index.php/core/wipe/success";

struct ParsedReply
{
    QJsonObject object;
    bool failed = false;
};

// Reads the whole reply and logs what went wrong; the endpoint names the request in the log.
ParsedReply parseReply(QNetworkReply *reply, const QString &endpoint, const QString &missingFields)
{
    QJsonParseError jsonParseError;
    const QJsonDocument json = QJsonDocument::fromJson(reply->readAll(), &jsonParseError);
    ParsedReply parsed{json.object()};
    if (reply->error() == QNetworkReply::NoError
        && jsonParseError.error == QJsonParseError::NoError)
        return parsed;

    parsed.failed = true;
    const QString serverError = parsed.object.value(QStringLiteral("error")).toString();
    QString message;
    if (!serverError.isEmpty()) {
        message = RemoteWipe::tr("Error returned from the server: <em>%1</em>")
                      .arg(serverError.toHtmlEscaped());
    } else if (reply->error() != QNetworkReply::NoError) {
        message = RemoteWipe::tr("There was an error accessing the '%1' endpoint: <br><em>%2</em>")
                      .arg(endpoint, reply->errorString().toHtmlEscaped());
    } else if (jsonParseError.error != QJsonParseError::NoError) {
        message
            = RemoteWipe::tr("Could not parse the JSON returned from the server: <br><em>%1</em>")
                  .arg(jsonParseError.errorString());
    } else {
        message = missingFields;
    }
    qCWarning(lcRemoteWipe) << message;
    return parsed;
}

} // namespace

RemoteWipe::RemoteWipe(AccountPtr account, QObject *parent)
    : QObject(parent)
    , _account(account)
{
    connect(AccountManager::instance(), &AccountManager::accountRemoved, this,
            &RemoteWipe::slotAccountRemoved);
    if (auto *folders = FolderManAccountInterface::instance()) {
        connect(this, &RemoteWipe::authorized, folders,
                &FolderManAccountInterface::slotWipeFolderForAccount);
        connect(folders, &FolderManAccountInterface::wipeDone, this,
                &RemoteWipe::notifyServerSuccessJob);
    }
    connect(_account.data(), &Account::appPasswordRetrieved, this,
            &RemoteWipe::startCheckJobWithAppPassword);
}

RemoteWipe::~RemoteWipe() = default;

void RemoteWipe::releaseWhenDone()
{
    _released = true;
    if (successReportPending())
        return;
    // The account state goes at the end of this object's own check when it removes the
    // account: then later, otherwise at once.
    if (_checking)
        deleteLater();
    else
        delete this;
}

bool RemoteWipe::successReportPending() const
{
    if (_networkReplySuccess)
        return true;
    // Ordered and removed, but the folders are still being wiped.
    return _wipeOrdered && !_successSent && FolderManAccountInterface::instance();
}

QNetworkReply *RemoteWipe::post(const QString &path)
{
    QNetworkRequest request;
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setUrl(Utility::concatUrlPath(QUrl(_account->url().toString()), path, QUrlQuery()));
    request.setSslConfiguration(_account->getOrCreateSslConfig());
    request.setTransferTimeout(transferTimeoutMs);
    const QUrlQuery arguments(QStringLiteral("token=%1").arg(_appPassword));
    return _networkManager.post(request, arguments.query(QUrl::FullyEncoded).toLatin1());
}

void RemoteWipe::startCheckJobWithAppPassword(const QString &appPassword)
{
    if (appPassword.isEmpty())
        return;
    _appPassword = appPassword;
    _networkReplyCheck = post(QLatin1String(checkPathC));
    connect(&_networkManager, &QNetworkAccessManager::sslErrors, _account.data(),
            &Account::slotHandleSslErrors, Qt::UniqueConnection);
    connect(_networkReplyCheck.data(), &QNetworkReply::finished, this, &RemoteWipe::checkJobSlot);
}

void RemoteWipe::checkJobSlot()
{
    // Refused requests may hand the app password over more than once: each reply on its own.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        reply = _networkReplyCheck.data();
    if (!reply)
        return;
    const ParsedReply parsed
        = parseReply(reply, QStringLiteral("token"),
                     tr("The reply from the server did not contain all expected fields"));
    const bool wipe = !parsed.failed && parsed.object.contains(QStringLiteral("wipe"))
        && parsed.object.value(QStringLiteral("wipe")).toBool(false);

    _checking = true;
    const auto endOfCheck = qScopeGuard([this] { _checking = false; });
    // Held for the whole slot: removing the account releases the manager's reference.
    const AccountStatePtr accountState
        = AccountManager::instance()->account(_account->displayName());
    if (accountState) {
        if (wipe) {
            _account->setRemoteWipeRequested_HACK();
            _wipeOrdered = true;
            // One wipe per account; later refusals of the gone login ask nothing more.
            disconnect(_account.data(), &Account::appPasswordRetrieved, this,
                       &RemoteWipe::startCheckJobWithAppPassword);
            emit authorized(accountState.data());
            AccountManager::instance()->deleteAccount(accountState.data());
            AccountManager::instance()->save(true);
        } else {
            accountState->handleInvalidCredentials();
        }
    }
    reply->deleteLater();
}

void RemoteWipe::slotAccountRemoved(AccountState *accountState)
{
    if (!accountState || accountState->account() != _account)
        return;
    _accountRemoved = true;
    trySendSuccess();
}

void RemoteWipe::notifyServerSuccessJob(AccountState *accountState, bool dataWiped)
{
    if (!accountState || accountState->account() != _account || !_wipeOrdered)
        return;
    _dataWiped = dataWiped;
    if (!dataWiped) {
        // Nothing will be reported; an object let go meanwhile may go now.
        _successSent = true;
        if (_released)
            deleteLater();
        return;
    }
    trySendSuccess();
}

void RemoteWipe::trySendSuccess()
{
    // Both must have happened: the data is gone and the account is removed.
    if (!_accountRemoved || !_dataWiped || _successSent)
        return;
    _successSent = true;
    _networkReplySuccess = post(QLatin1String(successPathC));
    connect(_networkReplySuccess.data(), &QNetworkReply::finished, this,
            &RemoteWipe::notifyServerSuccessJobSlot);
}

void RemoteWipe::notifyServerSuccessJobSlot()
{
    QNetworkReply *reply = _networkReplySuccess.data();
    if (!reply)
        return;
    parseReply(reply, QStringLiteral("success"),
               tr("The reply from the server did not contain all expected fields."));
    reply->deleteLater();
    _networkReplySuccess.clear();
    if (_released)
        deleteLater();
}

} // namespace ZAV
