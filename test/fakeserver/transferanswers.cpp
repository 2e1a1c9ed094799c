/*
 * Builds fixed answers for file transfers and hooks them into the fake server. The inject
 * functions look the file up in the default user's tree, turn it into a whole-file response,
 * change headers or body as the case needs, and register that response for GET on the file's exact
 * path. The response is made at the time of the call, so the test should put the file into its
 * final state first. The checksum recalculation works as a route instead: it reads the tree on
 * each request and writes the new checksum back.
 */
#include "transferanswers.h"

#include "fakeserverhandler.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <zlib.h>

namespace FakeServer::TransferAnswers {

namespace {

QByteArray quoted(const QByteArray &etag)
{
    return '"' + etag + '"';
}

// The one place where a GET fault is put together. The path relative to the files root is turned
// into the handler's DAV path first, and the handler's own return value goes back to the test.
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

// Ends the process when the path is missing or names a folder, so callers need no check of their
// own. The reference points into the tree.
const ServerItem &fileOf(FakeServerHandler &handler, const QString &relativePath)
{
    const ServerItem *item = handler.tree().find(relativePath);
    if (!item || item->isDirectory)
        qFatal("The test server has no file %s", qPrintable(relativePath));
    return *item;
}

// A gzip stream of the content followed by `zeros` zero bytes, made piece by piece so that
// a large expansion needs no large buffer.
QByteArray gzipped(const QByteArray &content, qint64 zeros)
{
    // Value-initialised, for zlib reads the allocator fields: null ones select its default
    // allocation functions.
    z_stream stream{};
    // 16 + 15 window bits: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY)
        != Z_OK)
        qFatal("zlib refuses to compress");
    QByteArray out;
    char buffer[64 * 1024];
    const QByteArray zeroPiece(1024 * 1024, '\0');
    const auto feed = [&](const QByteArray &piece, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        stream.avail_in = uInt(piece.size());
        // A completely filled buffer means that deflate may have more to hand out, so it runs
        // again; room left over means that this piece is used up.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof(buffer);
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof(buffer) - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(content, Z_NO_FLUSH);
    // 2.5 MiB of zeros go in as 1 MiB, 1 MiB and 512 KiB, all from the same zero block.
    while (zeros > 0) {
        const qint64 piece = qMin<qint64>(zeros, zeroPiece.size());
        feed(zeroPiece.left(piece), Z_NO_FLUSH);
        zeros -= piece;
    }
    // No new input, only the end: this writes out what zlib still holds back, and the gzip
    // trailer.
    feed(QByteArray(), Z_FINISH);
    deflateEnd(&stream);
    return out;
}

} // namespace

QByteArray checksumOf(const QByteArray &type, const QByteArray &content)
{
    QCryptographicHash::Algorithm algorithm;
    // The names are compared exactly, so "sha1" counts as unknown and gives the empty result that
    // the PATCH route turns into a 400.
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
    // A file without checksums gets no checksum header at all, rather than an empty one.
    if (!item.checksums.isEmpty())
        response.setHeader("TL-Checksum", item.checksums);
    return response;
}

int injectIgnoredRange(FakeServerHandler &handler, const QString &relativePath, int times)
{
    return injectAnswer(handler, relativePath, wholeFile(fileOf(handler, relativePath)), times);
}

int injectCompressedBody(FakeServerHandler &handler, const QString &relativePath,
                         qint64 decodedSize)
{
    const ServerItem &item = fileOf(handler, relativePath);
    FakeResponse response = wholeFile(item);
    // A file of 100 bytes with a decodedSize of 1000 gets 900 zeros; the default of -1 gives a
    // negative difference, cut to 0, and so just the file. ETag and checksum go on describing the
    // uncompressed content.
    response.body = gzipped(item.content, qMax<qint64>(0, decodedSize - item.content.size()));
    response.setHeader("Content-Encoding", "gzip");
    response.setHeader("Content-Length", QByteArray::number(response.body.size()));
    return injectAnswer(handler, relativePath, response, -1);
}

int injectConflictHeaders(FakeServerHandler &handler, const QString &relativePath,
                          const ConflictBase &base)
{
    FakeResponse response = wholeFile(fileOf(handler, relativePath));
    response.setHeader("TL-Conflict", "1");
    response.setHeader("TL-ConflictBaseFileId", base.fileId);
    response.setHeader("TL-ConflictBaseEtag", base.etag);
    response.setHeader("TL-ConflictInitialBasePath", base.initialBasePath);
    // Zero is a valid time and is sent; the default of -1 leaves the header out.
    if (base.mtime >= 0)
        response.setHeader("TL-ConflictBaseMtime", QByteArray::number(base.mtime));
    return injectAnswer(handler, relativePath, response, -1);
}

int injectChecksumHeader(FakeServerHandler &handler, const QString &relativePath,
                         const QByteArray &checksumHeader)
{
    FakeResponse response = wholeFile(fileOf(handler, relativePath));
    // Set after wholeFile(), so that this text stands in place of the stored checksums.
    response.setHeader("TL-Checksum", checksumHeader);
    return injectAnswer(handler, relativePath, response, -1);
}

void addChecksumRecalculation(FakeServerHandler &handler, const QByteArray &forcedAnswer)
{
    const QString root = QString::fromLatin1(FakeServerHandler::davFilesRoot);
    // Below the root, "user1/docs/a.txt" is captured as "user1" and "docs/a.txt". The root is
    // escaped, as its dots would otherwise match any character.
    const QRegularExpression pattern(
        QStringLiteral("^%1([^/]+)/(.+)$").arg(QRegularExpression::escape(root)));
    // Captured as a pointer, because capturing the reference by value would copy the handler.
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
        // The tree keeps the checksum really computed even when forcedAnswer is sent, so only the
        // PATCH answer disagrees.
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

// Fixed text without numbers; the 507 that UploadService gives for a quota is made separately,
// with the sizes in it.
FakeResponse insufficientStorage()
{
    return FakeResponse::davError(507, QStringLiteral("InsufficientStorage"),
                                  QStringLiteral("Insufficient space in the target folder"));
}

} // namespace FakeServer::TransferAnswers
