#pragma once

#include "fakeresponse.h"
#include "serveritem.h"

#include <QByteArray>
#include <QString>

namespace FakeServer {

class FakeServerHandler;

// Answers of the file transfers beyond the plain server: servers that ignore a Range
// request, conflict copies announced in the GET headers, the checksum recalculation a
// client asks for with PATCH, and the error answers of a server in maintenance or out of
// space. Paths are relative to the default user's files root.
namespace TransferAnswers {

// The checksum of the bytes in the form "TYPE:hex"; empty for a type the server lacks.
QByteArray checksumOf(const QByteArray &type, const QByteArray &content);

// The GET answer of the file as it stands: 200 with the whole body, ETags, time and
// checksums, whatever Range the request asked for.
FakeResponse wholeFile(const ServerItem &item);

// GETs of the file are answered with the whole file, the Range header ignored.
int injectIgnoredRange(FakeServerHandler &handler, const QString &relativePath, int times = -1);

// What the server tells about the file a conflict copy was made from.
struct ConflictBase
{
    QByteArray fileId;
    QByteArray etag;
    QByteArray initialBasePath;
    qint64 mtime = -1; // no header when negative
};

// GETs of the file carry the headers of a conflict copy.
int injectConflictHeaders(FakeServerHandler &handler, const QString &relativePath,
                          const ConflictBase &base);

// GETs of the file carry a checksum header of this text instead of the stored ones.
int injectChecksumHeader(FakeServerHandler &handler, const QString &relativePath,
                         const QByteArray &checksumHeader);

// PATCH with "X-Recalculate-Hash: TYPE" on a file: the server computes the checksum of
// that type again, keeps it as the file's checksum and answers it in "TL-Checksum". A
// non-empty `forcedAnswer` is answered instead (a server that still disagrees).
void addChecksumRecalculation(FakeServerHandler &handler, const QByteArray &forcedAnswer = {});

// GETs of the file are answered gzip-compressed ("Content-Encoding: gzip", the length of
// the compressed body). The body expands to the file's content, followed by zero bytes up
// to `decodedSize` when that is larger: a server (or something in between) whose answer
// expands far beyond the file.
int injectCompressedBody(FakeServerHandler &handler, const QString &relativePath,
                         qint64 decodedSize = -1);

// 503 as a server in maintenance mode words it, or as one whose storage is away for a
// moment.
FakeResponse serviceUnavailable(bool storageTemporarilyAway = false);

// 507: the user's quota or the server's disk is full.
FakeResponse insufficientStorage();

} // namespace TransferAnswers

} // namespace FakeServer
