/*
 * Answers avatar requests from a map of set pictures, or draws a plain square when the map has no
 * entry for the user. An entry with an empty image stands for a removed avatar, so the absence of
 * an entry and an empty one lead to different answers. Paths of neither known form yield nothing,
 * whatever their verb.
 */
#include "avatarservice.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QRegularExpression>

namespace FakeServer {

void AvatarService::setAvatar(const QString &userId, const QByteArray &image,
                              const QByteArray &contentType)
{
    _avatars[userId] = {image, contentType};
}

void AvatarService::removeAvatar(const QString &userId)
{
    _avatars[userId] = {};
}

// The first three bytes of the hash become red, green and blue, so an id has the same colour in
// every run: a hash that starts 10 20 30 (hex) gives 0xff102030.
quint32 AvatarService::generatedColour(const QString &userId)
{
    const QByteArray hash = QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Md5);
    return qRgb(quint8(hash.at(0)), quint8(hash.at(1)), quint8(hash.at(2)));
}

QByteArray AvatarService::generatedAvatar(const QString &userId, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(generatedColour(userId)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::optional<FakeResponse> AvatarService::respond(const FakeRequest &request,
                                                   const UserExists &exists) const
{
    static const QRegularExpression davPattern(
        QStringLiteral("^/remote\\.php/dav/avatars/([^/]+)/([^/]+)\\.png$"));
    // This form takes no file extension: "64.png" would match here as the size, then fail as a
    // number and give 404.
    static const QRegularExpression pagePattern(
        QStringLiteral("^/index\\.php/avatar/([^/]+)/([^/]+)$"));
    auto match = davPattern.match(request.serverPath);
    if (!match.hasMatch())
        match = pagePattern.match(request.serverPath);
    if (!match.hasMatch())
        return std::nullopt;
    if (request.verb != "GET" && request.verb != "HEAD")
        return FakeResponse(405, "Method not allowed\n", "text/plain; charset=utf-8");

    const QString userId = match.captured(1);
    bool sizeOk = false;
    const int size = match.captured(2).toInt(&sizeOk);
    const auto own = _avatars.find(userId);
    // Accepts sizes from 1 to 2048, which also bounds the image drawn below. The user must exist
    // even when a picture has been set for the id.
    if (!sizeOk || size <= 0 || size > 2048 || !exists(userId)
        || (own != _avatars.end() && own->second.image.isEmpty()))
        return FakeResponse(404, "Avatar not found\n", "text/plain; charset=utf-8");
    // A set picture goes out as it was given, without scaling to the requested size.
    if (own != _avatars.end())
        return FakeResponse(200, own->second.image, own->second.contentType);
    return FakeResponse(200, generatedAvatar(userId, size), "image/png");
}

} // namespace FakeServer
