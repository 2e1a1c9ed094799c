#include "editlocally/editlocallyverificationjob.h"

#include "account/account.h"
#include "network/simpleapijob.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrlQuery>

namespace ZAV {

Q_LOGGING_CATEGORY(lcEditLocallyVerificationJob, "brennicdrive.gui.editlocallyverificationjob",
                   QtInfoMsg)

EditLocallyVerificationJob::EditLocallyVerificationJob(const AccountStatePtr &accountState,
                                                       const QString &relPath, const QString &token,
                                                       QObject *parent)
    : QObject(parent)
    , _accountState(accountState)
    , _relPath(relPath)
    , _token(token)
{ }

void EditLocallyVerificationJob::start()
{
    static const QRegularExpression tokenPattern(QStringLiteral("^[a-zA-Z0-9]{128}$"));
    if (_token.isEmpty() || !tokenPattern.match(_token).hasMatch()) {
        // The token itself stays out of the log.
        qCWarning(lcEditLocallyVerificationJob)
            << "Edit locally request is missing a valid token, will not open file. ";
        emit error(tr("Invalid token received."), tr("Please try again."));
        return;
    }

    const QString checkedPath
        = _relPath.startsWith(QLatin1Char('/')) ? _relPath : QLatin1Char('/') + _relPath;
    if (_relPath.isEmpty() || checkedPath != QDir::cleanPath(checkedPath)
        || checkedPath.contains(QLatin1Char('\\'))) {
        qCWarning(lcEditLocallyVerificationJob)
            << "Provided relPath was:" << checkedPath << "which is not canonical.";
        emit error(tr("Invalid file path was provided."), tr("Please try again."));
        return;
    }

    if (!_accountState) {
        qCWarning(lcEditLocallyVerificationJob)
            << "No account found to edit file " + checkedPath + " locally.";
        emit error(tr("Could not find an account for local editing."), tr("Please try again."));
        return;
    }

    const QString encodedToken = QString::fromLatin1(QUrl::toPercentEncoding(_token));
    const QString encodedPath = QString::fromLatin1(QUrl::toPercentEncoding(_relPath));
    auto *job = new SimpleApiJob(
        _accountState->account(),
        QStringLiteral("/ocs/v2.php/apps/files/api/v1/openlocaleditor/%1").arg(encodedToken));
    QUrlQuery query;
    // Already encoded: the query carries it as it is.
    query.addQueryItem(QStringLiteral("path"), QLatin1Char('/') + encodedPath);
    job->addQueryParams(query);
    job->setVerb(SimpleApiJob::Verb::Post);
    connect(job, &SimpleApiJob::resultReceived, this,
            &EditLocallyVerificationJob::responseReceived);
    job->start();
}

void EditLocallyVerificationJob::responseReceived(int statusCode)
{
    if (statusCode == 200) {
        emit finished();
        return;
    }
    emit error(tr("Could not start editing locally."),
               tr("An error occurred trying to verify the request to edit locally."));
}

} // namespace ZAV
