/*
 * Serves stored thumbnails by file id and draws file-type icons from nothing but the type's name.
 * Thumbnails come from a map that setPreview fills and respond only reads; the icon functions are
 * static and share no state with it.
 */
#include "previewservice.h"

#include <QColor>
#include <QCryptographicHash>
#include <QUrlQuery>

namespace FakeServer {

FakeResponse PreviewService::respond(const FakeRequest &request) const
{
    if (request.verb != "GET" && request.verb != "HEAD")
        return FakeResponse(405);
    // The server reads the number at the front of the id, so the long form of an id works too.
    const QString value = QUrlQuery(request.url).queryItemValue(QStringLiteral("fileId"));
    // Only the leading digits count: "00000042abc" has eight of them and finds file 42. Without a
    // leading digit, or with a number too large for an int, the conversion fails and the answer is
    // the same 404 as for a file without a thumbnail.
    qsizetype digits = 0;
    while (digits < value.size() && value.at(digits).isDigit())
        ++digits;
    bool ok = false;
    const int fileId = value.left(digits).toInt(&ok);
    const auto found = ok ? _previews.find(fileId) : _previews.end();
    if (found == _previews.end())
        return FakeResponse(404, "[]", "application/json; charset=utf-8");
    return FakeResponse(200, found->second.image, found->second.contentType);
}

std::optional<FakeResponse> PreviewService::respondFileTypeIcon(const QString &path)
{
    if (!path.startsWith(QLatin1String(fileTypeIconRoot)) || !path.endsWith(QLatin1String(".svg")))
        return std::nullopt;
    // Cuts the root off the front and the four characters of ".svg" off the end, so
    // ".../filetypes/text.svg" gives "text". An empty name or one with a further slash is left to
    // other handlers.
    const QString type = path.mid(int(qstrlen(fileTypeIconRoot))).chopped(4);
    if (type.isEmpty() || type.contains(QLatin1Char('/')))
        return std::nullopt;
    return FakeResponse(200, fileTypeIcon(type), "image/svg+xml");
}

void PreviewService::setPreview(int fileId, const QByteArray &image, const QByteArray &contentType)
{
    _previews[fileId] = Preview{image, contentType};
}

QByteArray PreviewService::fileTypeIcon(const QString &type)
{
    const QByteArray hash = QCryptographicHash::hash(type.toUtf8(), QCryptographicHash::Sha1);
    // The first three hash bytes are red, green and blue, so a type keeps its colour between runs.
    // The casts matter where char is signed: a negative component would make the colour invalid.
    const QColor colour(quint8(hash.at(0)), quint8(hash.at(1)), quint8(hash.at(2)));
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
                          "viewBox=\"0 0 32 32\"><rect x=\"4\" y=\"2\" width=\"24\" height=\"28\" "
                          "fill=\"%1\"/></svg>\n")
        .arg(colour.name())
        .toUtf8();
}

} // namespace FakeServer
