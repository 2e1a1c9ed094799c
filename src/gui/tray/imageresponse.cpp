#include "tray/imageresponse.h"

#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "ocs/avatarjob.h"
#include "tray/user.h"
#include "tray/usermodel.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QQuickTextureFactory>
#include <QSvgRenderer>
#include <QThread>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcActivity)

namespace {

constexpr int fallbackEdge = 128;
constexpr int defaultAvatarSize = 64;
const QString userIdPrefix = QStringLiteral("user-id=");
const QString accountSeparator = QStringLiteral("/local-account:");

QImage renderedSvg(const QString &resource)
{
    QImage image(fallbackEdge, fallbackEdge, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(resource).render(&painter);
    return image;
}

} // namespace

ImageResponse::ImageResponse(const QString &id, const QSize &requestedSize, QThread *workThread,
                             QThread *askingThread)
    : _id(id)
    , _requestedSize(requestedSize)
{
    // An answer still at work when the engine goes would be deleted by nobody once the image
    // loader has stopped.
    if (askingThread && askingThread != workThread)
        connect(askingThread, &QThread::finished, this, &QObject::deleteLater);
    if (workThread && workThread != thread())
        moveToThread(workThread);
    // Finishing before the engine has connected to the response would go unseen.
    QMetaObject::invokeMethod(this, &ImageResponse::start, Qt::QueuedConnection);
}

QQuickTextureFactory *ImageResponse::textureFactory() const
{
    return QQuickTextureFactory::textureFactoryForImage(_image);
}

void ImageResponse::finishWith(const QImage &image)
{
    _image = image;
    emit finished();
}

void ImageResponse::start()
{
    if (_id == QLatin1String("fallbackWhite")) {
        finishWith(renderedSvg(QStringLiteral(":/client/theme/white/user.svg")));
        return;
    }
    if (_id == QLatin1String("fallbackBlack")) {
        finishWith(renderedSvg(QStringLiteral(":/client/theme/black/user.svg")));
        return;
    }
    if (_id.startsWith(userIdPrefix, Qt::CaseSensitive)) {
        fetchServerUserAvatar();
        return;
    }
    const QString accountId = QString::number(_id.toInt());
    const UserModel *users = UserModel::instance();
    for (int row = 0; row < users->numUsers(); ++row) {
        const User *user = users->userAt(row);
        if (user->account()->id() == accountId) {
            finishWith(AvatarJob::makeCircularAvatar(user->account()->avatar()));
            return;
        }
    }
    finishWith(QImage());
}

void ImageResponse::fetchServerUserAvatar()
{
    const QString rest = _id.split(QLatin1Char('=')).constLast();
    const QStringList pieces = rest.split(accountSeparator);
    const QString userId = pieces.constFirst();
    const QString accountName = pieces.constLast();
    const AccountStatePtr state = AccountManager::instance()->account(accountName);
    if (!state || !state->account()) {
        qCWarning(lcActivity) << "Invalid account:" << accountName;
        finishWith(QImage());
        return;
    }
    const AccountPtr account = state->account();
    const int size = _requestedSize.width() < 1 ? defaultAvatarSize : _requestedSize.width();
    auto startJob = [account, userId, size, response = QPointer<ImageResponse>(this)] {
        if (!response)
            return;
        auto *job = new AvatarJob(account, userId, size);
        QObject::connect(job, &AvatarJob::avatarPixmap, response.data(),
                         [response](const QImage &image) {
                             if (response)
                                 response->finishWith(AvatarJob::makeCircularAvatar(image));
                         });
        job->start();
    };
    QNetworkAccessManager *nam = account->networkAccessManager();
    if (!nam || nam->thread() == QThread::currentThread())
        startJob();
    else
        QMetaObject::invokeMethod(nam, startJob, Qt::QueuedConnection);
}

} // namespace ZAV
