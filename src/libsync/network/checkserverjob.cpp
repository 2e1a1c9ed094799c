#include "network/checkserverjob.h"

#include "account/account.h"
#include "utility.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QSslConfiguration>

namespace ZAV {

Q_LOGGING_CATEGORY(lcCheckServerJob, "brennicdrive.sync.networkjob.checkserver", QtInfoMsg)

namespace {

const char statusphpC[] = "status.php";
const char installationSubfolderC[] = "halvix";

} // namespace

CheckServerJob::CheckServerJob(AccountPtr account, QObject *parent)
    : AbstractNetworkJob(account, QLatin1String(statusphpC), parent)
{
    // A refused status request says nothing about the account's credentials.
    setIgnoreCredentialFailure(true);
    connect(this, &AbstractNetworkJob::redirected, this, &CheckServerJob::slotRedirected);
}

void CheckServerJob::start()
{
    const QUrl accountUrl = account()->url();
    // A status document found only in the installation subfolder says that the server
    // lives there: its URL is the one to report.
    _serverUrl = _subdirFallback
        ? Utility::concatUrlPath(accountUrl, QLatin1String(installationSubfolderC), {})
        : accountUrl;
    sendRequest("GET", Utility::concatUrlPath(accountUrl, path(), {}));
    connect(reply(), &QNetworkReply::metaDataChanged, this, &CheckServerJob::metaDataChangedSlot);
    connect(reply(), &QNetworkReply::encrypted, this, &CheckServerJob::encryptedSlot);
    AbstractNetworkJob::start();
}

bool CheckServerJob::installed(const QJsonObject &info)
{
    return info.value(QLatin1String("installed")).toBool();
}

QString CheckServerJob::version(const QJsonObject &info)
{
    return info.value(QLatin1String("version")).toString();
}

QString CheckServerJob::versionString(const QJsonObject &info)
{
    return info.value(QLatin1String("versionstring")).toString();
}

void CheckServerJob::mergeSslConfiguration(const QSslConfiguration &configuration)
{
    // Empty values never overwrite what an earlier connection told.
    if (!configuration.peerCertificateChain().isEmpty())
        account()->_peerCertificateChain = configuration.peerCertificateChain();
    if (!configuration.sessionCipher().isNull())
        account()->_sessionCipher = configuration.sessionCipher();
    if (!configuration.sessionTicket().isEmpty())
        account()->_sessionTicket = configuration.sessionTicket();
}

void CheckServerJob::metaDataChangedSlot()
{
    account()->setSslConfiguration(reply()->sslConfiguration());
    mergeSslConfiguration(reply()->sslConfiguration());
}

void CheckServerJob::encryptedSlot()
{
    mergeSslConfiguration(reply()->sslConfiguration());
}

void CheckServerJob::slotRedirected(QNetworkReply *reply, const QUrl &targetUrl, int redirectCount)
{
    const QString slashStatusPhp = QLatin1Char('/') + QLatin1String(statusphpC);
    const int httpCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString path = targetUrl.path(QUrl::FullyDecoded);
    // Only a chain of permanent redirects moves the server; a temporary one anywhere in
    // it leaves the account's URL alone.
    if ((httpCode == 301 || httpCode == 308) && redirectCount == _permanentRedirects
        && path.endsWith(slashStatusPhp)) {
        _serverUrl = targetUrl;
        _serverUrl.setPath(path.left(path.size() - slashStatusPhp.size()), QUrl::DecodedMode);
        qCInfo(lcCheckServerJob) << "status.php was permanently redirected to" << targetUrl
                                 << "new server url is" << _serverUrl;
        ++_permanentRedirects;
    }
}

bool CheckServerJob::finished()
{
    if (reply()->request().url().scheme() == QLatin1String("https")
        && reply()->sslConfiguration().sessionTicket().isEmpty()
        && reply()->error() == QNetworkReply::NoError) {
        qCWarning(lcCheckServerJob) << "No SSL session identifier / session ticket is used, this "
                                       "might impact sync performance negatively.";
    }

    mergeSslConfiguration(reply()->sslConfiguration());

    // The server may be installed in its own subfolder of the address given.
    if (reply()->error() == QNetworkReply::ContentNotFoundError && !_subdirFallback) {
        _subdirFallback = true;
        setPath(QLatin1String(installationSubfolderC) + QLatin1Char('/')
                + QLatin1String(statusphpC));
        start();
        qCInfo(lcCheckServerJob) << "Retrying with" << reply()->url();
        return false;
    }

    const QByteArray body = reply()->peek(4 * 1024);
    const int httpStatus = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (body.isEmpty() || httpStatus != 200) {
        qCWarning(lcCheckServerJob) << "error: status.php replied " << httpStatus << body;
        emit instanceNotFound(reply());
        return true;
    }

    QJsonParseError error;
    const auto status = QJsonDocument::fromJson(body, &error);
    if (status.isNull() || error.error != QJsonParseError::NoError) {
        qCWarning(lcCheckServerJob) << "status.php from server is not valid JSON!" << body
                                    << reply()->request().url() << error.errorString();
    }

    qCInfo(lcCheckServerJob) << "status.php returns: " << status << " " << reply()->error()
                             << " Reply: " << reply();
    if (status.object().contains(QLatin1String("installed"))) {
        emit instanceFound(_serverUrl, status.object());
    } else {
        qCWarning(lcCheckServerJob) << "No proper answer on " << reply()->url();
        emit instanceNotFound(reply());
    }
    return true;
}

void CheckServerJob::onTimedOut()
{
    qCWarning(lcCheckServerJob) << "TIMEOUT";
    if (reply() && reply()->isRunning()) {
        emit timeout(reply()->url());
    } else if (!reply()) {
        qCWarning(lcCheckServerJob) << "Timeout even there was no reply?";
    }
    deleteLater();
}

} // namespace ZAV
