#include "tray/notificationconfirmjob.h"

#include "tray/accounturl.h"

#include <QRegularExpression>

namespace ZAV {

Q_LOGGING_CATEGORY(lcNotifications, "brennicdrive.gui.notifications", QtInfoMsg)

NotificationConfirmJob::NotificationConfirmJob(const AccountPtr &account)
    : AbstractNetworkJob(account, QString())
{
    setIgnoreCredentialFailure(true);
}

void NotificationConfirmJob::setTarget(const QUrl &link, const QByteArray &verb)
{
    _link = link;
    _verb = verb;
}

void NotificationConfirmJob::start()
{
    if (!_link.isValid()) {
        qCWarning(lcNotifications) << "Attempt to trigger invalid URL: " << _link.toString();
        // Nobody waits for an answer that never comes: the job goes away on its own.
        deleteLater();
        return;
    }

    // The request carries the account's credentials: it goes to the account's own server
    // only, whatever link a notification names. Refused, it ends as a failed action does, so
    // that whoever waits for it is not left waiting.
    const AccountPtr account = this->account();
    if (!account || !urlIsOnAccountServer(_link, account->url())) {
        qCWarning(lcNotifications)
            << "Refusing to send a notification action off the account's server:"
            << _link.toString();
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit jobFinished(QString(), 0);
                deleteLater();
            },
            Qt::QueuedConnection);
        return;
    }

    QNetworkRequest req;
    req.setRawHeader(QByteArrayLiteral("Ocs-APIREQUEST"), QByteArrayLiteral("true"));
    req.setRawHeader(QByteArrayLiteral("Content-Type"),
                     QByteArrayLiteral("application/x-www-form-urlencoded"));
    sendRequest(_verb, _link, req);
    AbstractNetworkJob::start();
}

bool NotificationConfirmJob::finished()
{
    const QString replyStr = QString::fromUtf8(reply()->readAll());
    int replyCode = 0;
    if (replyStr.contains(QLatin1String("<?xml version=\"1.0\"?>"))) {
        static const QRegularExpression rex(QStringLiteral("<statuscode>(\\d+)</statuscode>"));
        const auto match = rex.match(replyStr);
        if (match.hasMatch())
            replyCode = match.captured(1).toInt();
    }
    emit jobFinished(replyStr, replyCode);
    return true;
}

} // namespace ZAV
