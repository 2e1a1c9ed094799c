#include "ocs/avatarjob.h"

#include "account/account.h"
#include "utility.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>

namespace ZAV {

Q_LOGGING_CATEGORY(lcAvatarJob, "brennicdrive.sync.networkjob.avatar", QtInfoMsg)

namespace {

// A user id names one path segment; one that would step into another path is refused.
bool isPathSegment(const QString &userId)
{
    return !userId.isEmpty() && !userId.contains(QLatin1Char('/'))
        && !userId.contains(QLatin1Char('\\')) && userId != QLatin1String(".")
        && userId != QLatin1String("..");
}

} // namespace

AvatarJob::AvatarJob(AccountPtr account, const QString &userId, int size, QObject *parent)
    : AbstractNetworkJob(account, QString(), parent)
{
    if (!isPathSegment(userId)) {
        qCWarning(lcAvatarJob) << "Not a user id, no avatar is asked for:" << userId;
        return;
    }
    // Both placeholders are filled at once, so that a "%2" in the id stays as it is.
    const QString pattern = _account->serverVersionInt() < Account::makeServerVersion(10, 0, 0)
        ? QStringLiteral("index.php/avatar/%1/%2")
        : QStringLiteral("remote.php/dav/avatars/%1/%2.png");
    _avatarUrl
        = Utility::concatUrlPath(_account->url(), pattern.arg(userId, QString::number(size)));
}

void AvatarJob::start()
{
    if (!_avatarUrl.isValid()) {
        // Reported like any other failure, once the caller is back in the event loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit avatarPixmap(QImage());
                deleteLater();
            },
            Qt::QueuedConnection);
        return;
    }
    sendRequest("GET", _avatarUrl, QNetworkRequest());
    AbstractNetworkJob::start();
}

bool AvatarJob::finished()
{
    QImage avatarImage;
    if (reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
        const QByteArray data = reply()->readAll();
        QImage decoded;
        if (!data.isEmpty() && decoded.loadFromData(data)) {
            qCDebug(lcAvatarJob) << "Retrieved Avatar pixmap!";
            avatarImage = decoded;
        }
    }
    emit avatarPixmap(avatarImage);
    return true;
}

QImage AvatarJob::makeCircularAvatar(const QImage &baseAvatar)
{
    if (baseAvatar.isNull())
        return {};

    const int dim = baseAvatar.width();
    QImage avatar(dim, dim, QImage::Format_ARGB32);
    avatar.fill(Qt::transparent);

    QPainter painter(&avatar);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(0, 0, dim, dim);
    painter.setClipPath(path, Qt::ReplaceClip);
    painter.drawImage(0, 0, baseAvatar);
    painter.end();

    return avatar;
}

} // namespace ZAV
