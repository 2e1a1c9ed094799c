#include "transferanswers.h"

#include "fakeserverhandler.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace FakeServer::TransferAnswers {

namespace {

QByteArray quoted(const QByteArray &etag)
{
    return '"' + etag + '"';
}

int injectAnswer(FakeServerHandler &handler, const QString &relativePath,
                 const FakeResponse &response, int times)
{
    FaultInjection injection;
    injection.verb = "GET";
    injection.path = FaultInjection::exactPath(handler.davPath(relativePath));
    injection.times = times;
    injection.response = response;
    return handler.inject(injection);
}

const ServerItem &fileOf(FakeServerHandler &handler, const QString &relativePath)
{
    const ServerItem *item = handler.tree().find(relativePath);
    if (!item || item->isDirectory)
        qFatal("The test server has no file %s", qPrintable(relativePath));
    return *item;
}

} // namespace

QByteArray checksumOf(const QByteArray &type, const QByteArray &content)
{
    QCryptographicHash::Algorithm algorithm;
    if (type == "MD5")
        algorithm = QCryptographicHash::Md5;
    else if (type == "SHA1")
        algorithm = QCryptographicHash::Sha1;
    else if (type == "SHA256")
        algorithm = QCryptographicHash::Sha256;
    else if (type == "SHA3-256")
        algorithm = QCryptographicHash::Sha3_256;
    else
        return {};
    return type + ':' + QCryptographicHash::hash(content, algorithm).toHex();
}

FakeResponse wholeFile(const ServerItem &item)
{
    FakeResponse response(200, item.content, "application/octet-stream");
    response.setHeader("ETag", quoted(item.etag));
    response.setHeader("TL-ETag", quoted(item.etag));
    response.setHeader("Last-Modified", FakeResponse::httpDate(item.mtime));
    if (!item.checksums.isEmpty())
        response.setHeader("TL-Checksum", item.checksums);
    return response;
}

int injectIgnoredRange(FakeServerHandler &handler, const QString &relativePath, int times)
{
    return injectAnswer(handler, relativePath, wholeFile(fileOf(handler, relativePath)), times);
}

int injectConflictHeaders(FakeServerHandler &handler, const QString &relativePath,
                          const ConflictBase &base)
{
    FakeResponse response = wholeFile(fileOf(handler, relativePath));
    response.setHeader("TL-Conflict", "1");
    response.setHeader("TL-ConflictBaseFileId", base.fileId);
    response.setHeader("TL-ConflictBaseEtag", base.etag);
    response.setHeader("TL-ConflictInitialBasePath", base.initialBasePath);
    if (base.mtime >= 0)
        response.setHeader("TL-ConflictBaseMtime", QByteArray::number(base.mtime));
    return injectAnswer(handler, relativePath, response, -1);
}

int injectChecksumHeader(FakeServerHandler &handler, const QString &relativePath,
                         const QByteArray &checksumHeader)
{
    FakeResponse response = wholeFile(fileOf(handler, relativePath));
    response.setHeader("TL-Checksum", checksumHeader);
    return injectAnswer(handler, relativePath, response, -1);
}

void addChecksumRecalculation(FakeServerHandler &handler, const QByteArray &forcedAnswer)
{
    const QString root = QString::fromLatin1(FakeServerHandler::davFilesRoot);
    const QRegularExpression pattern(
        QStringLiteral("^%1([^/]+)/(.+)$").arg(QRegularExpression::escape(root)));
    FakeServerHandler *server = &handler;
    handler.addRoute("PATCH", pattern, [server, pattern, forcedAnswer](const FakeRequest &request) {
        const auto match = pattern.match(request.serverPath);
        if (match.captured(1) != request.user)
            return FakeResponse::davError(404, QStringLiteral("NotFound"),
                                          QStringLiteral("No files root for this user"));
        ServerItem *item = server->tree(request.user).find(match.captured(2));
        if (!item || item->isDirectory)
            return FakeResponse::davError(404, QStringLiteral("NotFound"),
                                          QStringLiteral("No such file"));
        const QByteArray type = request.header("X-Recalculate-Hash").trimmed();
        QByteArray checksum = checksumOf(type, item->content);
        if (checksum.isEmpty())
            return FakeResponse::davError(400, QStringLiteral("BadRequest"),
                                          QStringLiteral("Unsupported checksum type"));
        item->checksums = checksum;
        FakeResponse response(200);
        response.setHeader("TL-Checksum", forcedAnswer.isEmpty() ? checksum : forcedAnswer);
        return response;
    });
}

FakeResponse serviceUnavailable(bool storageTemporarilyAway)
{
    return FakeResponse::davError(503, QStringLiteral("ServiceUnavailable"),
                                  storageTemporarilyAway
                                      ? QStringLiteral("Storage is temporarily not available")
                                      : QStringLiteral("System in maintenance mode."));
}

FakeResponse insufficientStorage()
{
    return FakeResponse::davError(507, QStringLiteral("InsufficientStorage"),
                                  QStringLiteral("Insufficient space in the target folder"));
}

} // namespace FakeServer::TransferAnswers
