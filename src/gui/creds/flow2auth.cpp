#include "creds/flow2auth.h"

#include "account/account.h"
#include "base/guiutility.h"
#include "config/configfile.h"
#include "network/abstractnetworkjob.h"
#include "network/webdavjobs.h"
#include "services/accountservices.h"
#include "utility.h"
#include "utilitysystem.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrlQuery>

#include <algorithm>

namespace ZAV {

Q_LOGGING_CATEGORY(lcFlow2auth, "brennicdrive.sync.credentials.flow2auth", QtInfoMsg)

namespace {
constexpr qint64 loginPollIntervalMs = 5000;
} // namespace

Flow2Auth::Flow2Auth(Account *account, QObject *parent)
    : QObject(parent)
    , _account(account)
{
    qRegisterMetaType<ZAV::Flow2Auth::Result>("ZAV::Flow2Auth::Result");
    qRegisterMetaType<ZAV::Flow2Auth::PollStatus>("ZAV::Flow2Auth::PollStatus");
    _pollTimer.setInterval(1000);
    connect(&_pollTimer, &QTimer::timeout, this, &Flow2Auth::slotPollTimerTimeout);
}

Flow2Auth::~Flow2Auth() = default;

void Flow2Auth::openBrowser()
{
    fetchNewToken(LoginLinkAction::OpenBrowser);
}

void Flow2Auth::copyLinkToClipboard()
{
    fetchNewToken(LoginLinkAction::CopyLinkToClipboard);
}

QString Flow2Auth::replyErrorMessage(QNetworkReply *reply, const QJsonParseError &jsonError,
                                     const QJsonObject &json)
{
    const QString serverError = json.value(QStringLiteral("error")).toString();
    if (!serverError.isEmpty())
        return tr("Error returned from the server: <em>%1</em>").arg(serverError.toHtmlEscaped());
    if (reply->error() != QNetworkReply::NoError)
        return tr("There was an error accessing the \"token\" endpoint: <br><em>%1</em>")
            .arg(reply->errorString().toHtmlEscaped());
    if (jsonError.error != QJsonParseError::NoError)
        return tr("Could not parse the JSON returned from the server: <br><em>%1</em>")
            .arg(jsonError.errorString());
    return tr("The reply from the server did not contain all expected fields");
}

namespace {

SimpleNetworkJob *sendPost(Account *account, const QUrl &url, QNetworkRequest request,
                           const QByteArray &body)
{
    auto *buffer = new QBuffer;
    buffer->setData(body);
    auto *job = AccountServices::of(account)->sendRequest("POST", url, request, buffer);
    if (job->timeoutMsec() > Flow2Auth::requestTimeoutMs)
        job->setTimeout(Flow2Auth::requestTimeoutMs);
    return job;
}

} // namespace

void Flow2Auth::fetchNewToken(LoginLinkAction action)
{
    if (_isBusy)
        return;
    _isBusy = true;
    emit statusChanged(FetchToken, 0);

    const QUrl url = Utility::concatUrlPath(_account->url(), QStringLiteral("/index.php/login/v2"));
    _enforceHttps = url.scheme() == QLatin1String("https");

    QNetworkRequest request;
    request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    request.setHeader(QNetworkRequest::UserAgentHeader, Utility::friendlyUserAgentString());
    auto *job = sendPost(_account, url, request, QByteArray());
    connect(job, &SimpleNetworkJob::finishedSignal, this,
            [this, action](QNetworkReply *reply) { handleTokenReply(reply, action); });
}

void Flow2Auth::handleTokenReply(QNetworkReply *reply, LoginLinkAction action)
{
    QJsonParseError jsonParseError;
    const QJsonObject json = QJsonDocument::fromJson(reply->readAll(), &jsonParseError).object();
    QString pollToken;
    QString pollEndpoint;
    QUrl loginUrl;

    if (reply->error() == QNetworkReply::NoError && jsonParseError.error == QJsonParseError::NoError
        && !json.isEmpty()) {
        const QJsonObject poll = json.value(QStringLiteral("poll")).toObject();
        pollToken = poll.value(QStringLiteral("token")).toString();
        pollEndpoint = poll.value(QStringLiteral("endpoint")).toString();
        if (_enforceHttps && QUrl(pollEndpoint).scheme() != QLatin1String("https")) {
            qCWarning(lcFlow2auth) << "Can not poll endpoint because the returned url"
                                   << pollEndpoint << "does not start with https";
            // This flow stays busy for good: nothing more goes to that server through it.
            emit result(Error,
                        tr("The polling URL does not start with HTTPS despite the login URL "
                           "started with HTTPS. Login will not be possible because this "
                           "might be a security issue. Please contact your "
                           "administrator."));
            return;
        }
        loginUrl = QUrl(json.value(QStringLiteral("login")).toString());
    }

    if (reply->error() != QNetworkReply::NoError || jsonParseError.error != QJsonParseError::NoError
        || json.isEmpty() || pollToken.isEmpty() || pollEndpoint.isEmpty() || loginUrl.isEmpty()) {
        const QString errorReason = replyErrorMessage(reply, jsonParseError, json);
        qCDebug(lcFlow2auth) << "Error when getting the loginUrl" << json << errorReason;
        emit result(Error, errorReason);
        _pollTimer.stop();
        _isBusy = false;
        return;
    }

    _loginUrl = loginUrl;
    const QString userName = Utility::getCurrentUserName();
    if (_account->isUsernamePrefillSupported() && !userName.isEmpty()) {
        QUrlQuery query(_loginUrl);
        query.addQueryItem(QStringLiteral("user"), userName);
        _loginUrl.setQuery(query);
    }
    _pollToken = pollToken;
    _pollEndpoint = pollEndpoint;

    // The person grants the login in the browser and then has to go on here: the flow looks
    // for the grant as often as a remote poll may be set to (5 s), not at the folders' remote
    // poll interval (30 s by default), so that the window comes back within seconds of it.
    const qint64 interval
        = std::min<qint64>(ConfigFile().remotePollInterval().count(), loginPollIntervalMs);
    qCInfo(lcFlow2auth) << "setting remote poll timer interval to" << interval << "msec";
    _secondsInterval = interval / 1000;
    _secondsLeft = _secondsInterval;
    emit statusChanged(PollCountdown, int(_secondsLeft));
    if (!_pollTimer.isActive())
        _pollTimer.start();

    switch (action) {
    case LoginLinkAction::OpenBrowser:
        if (!Utility::openBrowser(_loginUrl))
            emit result(NotSupported);
        break;
    case LoginLinkAction::CopyLinkToClipboard:
        QApplication::clipboard()->setText(_loginUrl.toString(QUrl::FullyEncoded));
        emit statusChanged(LinkCopied, 0);
        break;
    }

    _isBusy = false;
    _hasToken = true;
}

void Flow2Auth::slotPollTimerTimeout()
{
    if (_isBusy || !_hasToken)
        return;
    _isBusy = true;

    --_secondsLeft;
    if (_secondsLeft > 0) {
        emit statusChanged(PollCountdown, int(_secondsLeft));
        _isBusy = false;
        return;
    }
    emit statusChanged(PollNow, 0);

    QNetworkRequest request;
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QUrlQuery arguments(QStringLiteral("token=%1").arg(_pollToken));
    auto *job = sendPost(_account, QUrl(_pollEndpoint), request,
                         arguments.query(QUrl::FullyEncoded).toLatin1());
    connect(job, &SimpleNetworkJob::finishedSignal, this, &Flow2Auth::handlePollReply);
}

void Flow2Auth::handlePollReply(QNetworkReply *reply)
{
    QJsonParseError jsonParseError;
    const QJsonObject json = QJsonDocument::fromJson(reply->readAll(), &jsonParseError).object();
    QUrl serverUrl;
    QString loginName;
    QString appPassword;

    if (reply->error() == QNetworkReply::NoError && jsonParseError.error == QJsonParseError::NoError
        && !json.isEmpty()) {
        serverUrl = QUrl(json.value(QStringLiteral("server")).toString());
        if (_enforceHttps && serverUrl.scheme() != QLatin1String("https")) {
            qCWarning(lcFlow2auth)
                << "Returned server url" << serverUrl << "does not start with https";
            emit result(Error,
                        tr("The returned server URL does not start with HTTPS despite the "
                           "login URL started with HTTPS. Login will not be possible "
                           "because this might be a security issue. Please contact your "
                           "administrator."));
            return;
        }
        loginName = json.value(QStringLiteral("loginName")).toString();
        appPassword = json.value(QStringLiteral("appPassword")).toString();
    }

    if (reply->error() != QNetworkReply::NoError || jsonParseError.error != QJsonParseError::NoError
        || json.isEmpty() || serverUrl.isEmpty() || loginName.isEmpty() || appPassword.isEmpty()) {
        const QString errorReason = replyErrorMessage(reply, jsonParseError, json);
        qCDebug(lcFlow2auth) << "Error when polling for the appPassword" << json << errorReason;
        // The server answers 404 until the user has logged in.
        if (reply->error() != QNetworkReply::ContentNotFoundError)
            emit result(Error, errorReason);
        _secondsLeft = _secondsInterval;
        _isBusy = false;
        return;
    }

    _pollTimer.stop();
    qCInfo(lcFlow2auth) << "Success getting the appPassword for user: " << loginName
                        << ", server: " << serverUrl.toString();
    _account->setUrl(serverUrl);
    emit result(LoggedIn, QString(), loginName, appPassword);

    loginName.clear();
    appPassword.clear();
    _loginUrl.clear();
    _pollToken.clear();
    _pollEndpoint.clear();
    _isBusy = false;
    _hasToken = false;
}

void Flow2Auth::slotPollNow()
{
    if (_isBusy || !_hasToken)
        return;
    _secondsLeft = 1;
    slotPollTimerTimeout();
}

} // namespace ZAV
