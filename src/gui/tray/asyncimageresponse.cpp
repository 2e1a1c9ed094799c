#include "tray/asyncimageresponse.h"

#include "filedialogs/filewidgetgroup.h"
#include "tray/accounturl.h"
#include "tray/iconutils.h"

#include <QFileInfo>
#include <QIcon>
#include <QNetworkReply>
#include <QPainter>
#include <QPixmap>
#include <QQuickTextureFactory>
#include <QSvgRenderer>
#include <QThread>

namespace {

// Resources and file icons need a size to be rendered at; QML that sets no source size gets
// them at the size the SVG provider uses.
QSize usableSize(const QSize &requested, const QSize &fallback)
{
    return requested.isValid() && !requested.isEmpty() ? requested : fallback;
}

} // namespace

AsyncImageResponse::AsyncImageResponse(const QString &id, const QSize &requestedSize,
                                       ZAV::TrayImageProvider::AccountsSource accounts,
                                       QThread *workThread, QThread *askingThread)
    : requestedSize(requestedSize)
    , _accounts(std::move(accounts))
{
    if (!id.isEmpty()) {
        QString sources = id;
        const QStringList pieces = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty()) {
            const QColor colour = QColor::fromString(pieces.constLast());
            if (colour.isValid()) {
                tintColour = colour;
                sources.remove(QLatin1Char('/') + pieces.constLast());
            }
        }
        candidateSources = sources.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    // The engine deletes an answer when it finishes, but not once its image loader has stopped
    // (the engine went while the answer was still at work): then nobody else would, and the
    // provider, which the engine keeps alive as long as its answers, would go with it.
    if (askingThread && askingThread != workThread)
        connect(askingThread, &QThread::finished, this, &QObject::deleteLater);
    if (workThread && workThread != thread())
        moveToThread(workThread);
    // Finishing before the engine has connected to the response would go unseen.
    QMetaObject::invokeMethod(this, &AsyncImageResponse::start, Qt::QueuedConnection);
}

AsyncImageResponse::~AsyncImageResponse()
{
    // The engine drops responses it no longer needs; their request has no one to answer.
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
        _reply->deleteLater();
    }
}

QQuickTextureFactory *AsyncImageResponse::textureFactory() const
{
    return QQuickTextureFactory::textureFactoryForImage(image);
}

void AsyncImageResponse::cancel()
{
    // Asked on the engine's image loader thread; the request belongs to ours.
    QMetaObject::invokeMethod(this, &AsyncImageResponse::abandon, Qt::QueuedConnection);
}

void AsyncImageResponse::abandon()
{
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
        _reply->deleteLater();
        _reply.clear();
    }
    // The engine still waits for the finished signal to let the answer go.
    finishWith(QImage());
}

void AsyncImageResponse::start()
{
    if (candidateSources.isEmpty()) {
        finishWith(QImage());
        return;
    }
    tryNextCandidate();
}

void AsyncImageResponse::finishWith(const QImage &result)
{
    if (_finished)
        return;
    _finished = true;
    image = result;
    emit finished();
}

ZAV::AccountPtr AsyncImageResponse::accountForUrl(const QUrl &url,
                                                  const QList<ZAV::AccountPtr> &accounts)
{
    ZAV::AccountPtr found;
    for (const ZAV::AccountPtr &account : accounts) {
        if (account && ZAV::urlIsOnAccountServer(url, account->url()))
            found = account;
    }
    return found;
}

void AsyncImageResponse::tryNextCandidate()
{
    if (nextCandidate < 0 || nextCandidate >= candidateSources.size()) {
        finishWith(QImage());
        return;
    }
    const QString source = candidateSources.at(nextCandidate);

    if (source.startsWith(QLatin1String(":/client"))) {
        const QSize size = usableSize(requestedSize, QSize(64, 64));
        finishWith(QIcon(source).pixmap(size, QIcon::Normal, QIcon::Off).toImage());
        return;
    }
    if (source.startsWith(QLatin1String(":/fileicon"))) {
        const QFileInfo file(source.mid(10));
        const QSize size = usableSize(requestedSize, QSize(64, 64));
        // Files by their type (the theme's icon, else a page naming the extension); folders as
        // the system draws them.
        const QIcon icon = file.isDir()
            ? fileIcons.icon(file)
            : ZAV::FileWidgetGroup::fileTypeIcon(file.filePath(), QMimeDatabase::MatchDefault);
        finishWith(icon.pixmap(size).toImage());
        return;
    }

    const QUrl url(source);
    const ZAV::AccountPtr account = _accounts && url.isValid() && !url.scheme().isEmpty()
        ? accountForUrl(url, _accounts())
        : ZAV::AccountPtr();
    if (!account) {
        finishWith(QImage());
        return;
    }
    _reply = account->sendRawRequest(QByteArrayLiteral("GET"), url, QNetworkRequest());
    ++nextCandidate;
    if (!_reply) {
        tryNextCandidate();
        return;
    }
    connect(_reply, &QNetworkReply::finished, this, &AsyncImageResponse::handleImageReply);
}

void AsyncImageResponse::handleImageReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        finishWith(QImage());
        return;
    }
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    if (_reply == reply)
        _reply.clear();

    // Servers answer a missing thumbnail with nothing, or with an empty JSON list.
    if (body.isEmpty() || body == "[]") {
        tryNextCandidate();
        return;
    }
    if (body.startsWith("<svg")) {
        QSvgRenderer renderer(body);
        if (!renderer.isValid()) {
            tryNextCandidate();
            return;
        }
        QImage drawing(usableSize(requestedSize, renderer.defaultSize()), QImage::Format_ARGB32);
        drawing.fill(QColor(QStringLiteral("transparent")));
        if (!drawing.isNull()) {
            QPainter painter(&drawing);
            renderer.render(&painter);
        }
        finishWith(tintColour.isValid() ? ZAV::Ui::IconUtils::tintDrawing(drawing, tintColour)
                                        : drawing);
        return;
    }
    finishWith(QImage::fromData(body));
}
