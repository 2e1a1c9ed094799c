/*
 * Takes uploads for the fake server in four forms: a plain PUT, chunks named "-chunking-", chunks
 * collected in an upload folder and joined by a MOVE, and many files in one multipart POST. All of
 * them end in commit(), which runs the lock, quota and checksum checks and then stores the file as
 * a PUT. Upload folders live in a tree of their own for each user. When the total size is known,
 * their bytes go into one buffer, which _assemblies and _placements both refer to, so the two must
 * be changed together. A MOVE may also be answered with a job, whose polls follow a script.
 */
#include "uploadservice.h"

#include "checksumcalculator.h"
#include "fakeserverhandler.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace FakeServer {

namespace {

// What parseMultipart() cuts out for one file: the trimmed header lines in the order sent, and the
// bytes up to the line break that belongs to the next delimiter.
struct MultipartPart
{
    HeaderList headers;
    QByteArray body;
};

// The largest file whose room an upload folder gets as it is made.
constexpr qint64 maxPreparedAssembly = qint64(8) << 30;

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// Gives abc for the content type multipart/related; boundary="abc"; type=x. An empty result stands
// for no boundary, which bulk() refuses.
QByteArray boundaryOf(const QByteArray &contentType)
{
    // Only the search ignores case. The value is cut from the original text, since boundaries are
    // case-sensitive.
    const auto at = contentType.toLower().indexOf("boundary=");
    if (at < 0)
        return {};
    QByteArray boundary = contentType.mid(at + int(qstrlen("boundary=")));
    const auto semicolon = boundary.indexOf(';');
    if (semicolon >= 0)
        boundary.truncate(semicolon);
    boundary = boundary.trimmed();
    if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    return boundary;
}

// The parts of a multipart body; nothing when the body does not follow the format.
std::optional<QList<MultipartPart>> parseMultipart(const QByteArray &body,
                                                   const QByteArray &boundary)
{
    const QByteArray delimiter = QByteArray("--") + boundary;
    // After the first delimiter the line break before the dashes counts as part of the separator,
    // so it does not end up in the body of the part.
    const QByteArray separator = QByteArray("\r\n") + delimiter;
    auto at = body.indexOf(delimiter);
    if (at < 0)
        return std::nullopt;
    QList<MultipartPart> parts;
    for (;;) {
        // At the top of each round the position is at the dashes of a delimiter. What follows
        // decides: "--" ends the document, a line break starts a part, and anything else breaks
        // the format.
        at += delimiter.size();
        if (body.mid(at, 2) == "--")
            return parts;
        if (body.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        const auto headEnd = body.indexOf("\r\n\r\n", at);
        const auto next = body.indexOf(separator, at);
        if (next < 0)
            return std::nullopt;
        MultipartPart part;
        qsizetype bodyStart = 0;
        if (body.mid(at, 2) == "\r\n") {
            bodyStart = at + 2; // a part without headers
        } else {
            // A blank line beyond the next separator belongs to a later part, so this one has no
            // end to its headers.
            if (headEnd < 0 || headEnd > next)
                return std::nullopt;
            // Splitting at the line feed leaves a carriage return on each line, which trimming
            // takes off. Only the first colon separates, so values may hold colons; lines without
            // a name are skipped.
            for (const auto &line : body.mid(at, headEnd - at).split('\n')) {
                const auto colon = line.indexOf(':');
                if (colon > 0)
                    part.headers.append(
                        {line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            bodyStart = headEnd + 4;
        }
        part.body = body.mid(bodyStart, next - bodyStart);
        parts.append(part);
        // Skips the line break but not the dashes, which the next round expects at this position.
        at = next + 2;
    }
}

// Takes the message out of the XML error body, so that a bulk reply can carry as JSON text why
// commit() refused a part. Without such an element the reason phrase of the status serves.
QString messageOf(const FakeResponse &response)
{
    static const QRegularExpression pattern(QStringLiteral("<s:message>([^<]*)</s:message>"));
    const auto match = pattern.match(QString::fromUtf8(response.body));
    return match.hasMatch() ? match.captured(1) : QString::fromLatin1(response.reasonPhrase());
}

} // namespace

// A poll answer with nothing but this word in it, for a job that is still under way.
PollReply PollReply::status(const QByteArray &status)
{
    PollReply reply;
    reply.kind = Kind::Status;
    reply.statusWord = status;
    return reply;
}

// Holds no file data itself: jobStatus() adds the file id and ETag from the job that is polled, so
// one script can serve many jobs.
PollReply PollReply::finished()
{
    PollReply reply;
    reply.kind = Kind::Finished;
    reply.statusWord = "finished";
    return reply;
}

PollReply PollReply::failed(int errorCode, const QString &message, const QByteArray &status)
{
    PollReply reply;
    reply.kind = Kind::Failed;
    reply.statusWord = status;
    reply.errorCode = errorCode;
    reply.message = message;
    return reply;
}

// Sent by jobStatus() exactly as given, with none of the job's JSON around it, for answers that
// are broken or come with another HTTP status.
PollReply PollReply::raw(int httpStatus, const QByteArray &body)
{
    PollReply reply;
    reply.kind = Kind::Raw;
    reply.httpStatus = httpStatus;
    reply.body = body;
    return reply;
}

// By default the first poll of a job says "started" and the later ones "finished". The checksum
// type is read from the capabilities once, here, so changing them later does not change what the
// chunk uploads compute on arrival.
UploadService::UploadService(FakeServerHandler &handler)
    : _handler(handler)
    , _pollScript({PollReply::status("started"), PollReply::finished()})
    , _checksumType(handler.capabilities()
                        .value(QStringLiteral("checksums"))
                        .toObject()
                        .value(QStringLiteral("preferredUploadType"))
                        .toString(QStringLiteral("SHA1"))
                        .toLatin1())
{
    setChunkingNgAnnounced(true);
    setBulkUploadAnnounced(true);

    _handler.addRoute("PUT", QRegularExpression(QStringLiteral("^/remote\\.php/dav/files/[^/]+/.")),
                      [this](const FakeRequest &request) { return put(request); });
    // No single verb, because uploads() itself tells MKCOL, PUT, MOVE and DELETE apart.
    _handler.addRoute({}, QRegularExpression(QStringLiteral("^/remote\\.php/dav/uploads/")),
                      [this](const FakeRequest &request) { return uploads(request); });
    _handler.addRoute("POST", QRegularExpression(QStringLiteral("^/remote\\.php/dav/bulk/?$")),
                      [this](const FakeRequest &request) { return bulk(request); });
    // Static, so that the route below can use it without capturing it, for as long as the handler
    // keeps the route.
    static const QRegularExpression jobPattern(
        QStringLiteral("^/remote\\.php/dav/job-status/(\\d+)$"));
    _handler.addRoute("GET", jobPattern, [this](const FakeRequest &request) {
        return jobStatus(request, jobPattern.match(request.serverPath).captured(1).toInt());
    });
    // Works from the head of a request and its body length, so a chunk can get its place in the
    // assembly buffer before its body is read. It captures the placements and not the service.
    _handler.setBodyPlacer([placements = _placements](const FakeRequest &head, qint64 length) {
        return placements->reserveForChunk(head.path(), head.header("TL-Chunk-Offset"), length);
    });
}

UploadService::~UploadService()
{
    // Takes back the placer set in the constructor, so that no more regions are reserved once the
    // service is gone.
    _handler.setBodyPlacer({});
}

// Switching it off merges an empty version string; the key itself stays in the object.
void UploadService::setChunkingNgAnnounced(bool announced)
{
    _handler.mergeCapabilities(
        QJsonObject{{QStringLiteral("dav"),
                     QJsonObject{{QStringLiteral("chunking"),
                                  announced ? QStringLiteral("1.0") : QString()}}}});
}

void UploadService::setBulkUploadAnnounced(bool announced)
{
    _handler.mergeCapabilities(
        QJsonObject{{QStringLiteral("dav"),
                     QJsonObject{{QStringLiteral("bulkupload"),
                                  announced ? QStringLiteral("1.0") : QString()}}}});
}

// A negative number lifts the limit again, as quotaRefusal() reads it as no quota. An empty user
// id means the default user.
void UploadService::setQuota(const QString &userId, qint64 bytes)
{
    _quota.insert(userId.isEmpty() ? _handler.defaultUser() : userId, bytes);
}

// Each poll by the job's own user counts, raw replies included; polls answered with 404 do not.
QList<int> UploadService::pollCounts() const
{
    QList<int> counts;
    for (const auto &job : _jobs)
        counts.append(job.second.polls);
    return counts;
}

// The path is normalised in the same way as in bulkPart(), or the lookup there would miss it. A
// fault is not used up by a request: it holds until it is set anew, and BulkFault::None lifts it.
void UploadService::setBulkFault(const QString &remotePath, BulkFault fault, const QString &message)
{
    _bulkFaults.insert(ServerTree::normalizedPath(remotePath), {fault, message});
}

// Creates the user's tree on first use. It is separate from the files tree, so half-finished
// uploads neither show up among the files nor count towards the quota.
ServerTree &UploadService::uploadTree(const QString &userId)
{
    return _uploadTrees.try_emplace(userId.isEmpty() ? _handler.defaultUser() : userId)
        .first->second;
}

// Chunks of files that are not complete yet; putV1Chunk() drops a set as soon as its last chunk is
// there.
int UploadService::pendingV1Chunks() const
{
    int count = 0;
    for (const auto &entry : _v1Chunks)
        count += int(entry.second.size());
    return count;
}

// The address under which the client reached the server, cut down to the base path and without
// credentials, query or fragment.
QString UploadService::serverUrl(const FakeRequest &request) const
{
    QUrl url = request.url;
    url.setUserInfo(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    url.setPath(_handler.basePath());
    return url.toString();
}

DavContext UploadService::filesContext(const FakeRequest &request, const QString &user) const
{
    DavContext context;
    context.hrefPrefix = _handler.basePath() + QLatin1String(FakeServerHandler::davFilesRoot) + user
        + QLatin1Char('/');
    context.serverUrl = serverUrl(request);
    context.user = user;
    // A user the handler does not know leaves the display name at its default.
    for (const auto &known : _handler.users()) {
        if (known.id == user)
            context.userDisplayName = known.displayName;
    }
    return context;
}

DavContext UploadService::uploadsContext(const FakeRequest &request, const QString &user) const
{
    DavContext context = filesContext(request, user);
    context.hrefPrefix = _handler.basePath() + QLatin1String(uploadsRoot) + user + QLatin1Char('/');
    return context;
}

// Returns nothing when the write fits. With a quota of 100 and 90 used, replacing a file of 30 by
// one of 35 passes, as 60 + 35 is 95, while a new file of 35 is refused.
std::optional<FakeResponse> UploadService::quotaRefusal(const QString &user, const QString &path,
                                                        qint64 size)
{
    const qint64 quota = _quota.value(user, -1);
    if (quota < 0)
        return std::nullopt;
    ServerTree &tree = _handler.tree(user);
    // An empty path means that the target is not known yet, as on MKCOL; then no existing file is
    // subtracted.
    const ServerItem *existing = path.isEmpty() ? nullptr : tree.find(path);
    const qint64 used
        = tree.totalSize(QString()) - (existing && !existing->isDirectory ? existing->size() : 0);
    if (used + size <= quota)
        return std::nullopt;
    return FakeResponse::davError(
        507, QStringLiteral("InsufficientStorage"),
        QStringLiteral("Insufficient space in %1, %2 required, %3 available")
            .arg(path.isEmpty() ? QStringLiteral("/") : path)
            .arg(size)
            .arg(qMax<qint64>(0, quota - used)));
}

// Returns nothing when the checksum matches or cannot be checked. Once bytes were discarded, the
// content kept is not the whole file, and its checksum would say nothing about what the client
// sent.
std::optional<FakeResponse> UploadService::checksumRefusal(const QByteArray &checksumHeader,
                                                           const QByteArray &content,
                                                           qint64 discarded,
                                                           const QByteArray &knownChecksum) const
{
    if (!_checksumVerified || discarded > 0)
        return std::nullopt;
    // Of several checksums separated by spaces only the first is compared: for "SHA1:aa MD5:bb"
    // that is the SHA1.
    const QByteArray first = checksumHeader.trimmed().split(' ').value(0);
    const auto colon = first.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    const QByteArray type = first.left(colon);
    QByteArray computed;
    // Chunks placed on arrival were hashed along the way; if the type is the same, that result
    // saves a second run over the whole file.
    if (knownChecksum.startsWith(QByteArray(type + ':'))) {
        computed = knownChecksum.mid(type.size() + 1);
    } else {
        // Straight over the bytes: through a device each piece would be copied first.
        ZAV::ChecksumStream stream(type);
        stream.addData(content.constData(), content.size());
        computed = stream.result();
    }
    // A null result means that no checksum came out for this type, and the upload passes. The
    // client's hex digits may be in upper case.
    if (computed.isNull() || computed == first.mid(colon + 1).toLower())
        return std::nullopt;
    return FakeResponse::davError(
        400, QStringLiteral("BadRequest"),
        QStringLiteral("The computed checksum does not match the one received from the client."));
}

// The common end of all uploads. The checks come before the write, so a refused upload leaves the
// files tree as it was. The quota counts discarded bytes too, since the client did send them. The
// headers are passed separately because for a bulk part they are not those of the request.
FakeResponse UploadService::commit(const FakeRequest &request, const QString &user,
                                   const QString &path, const QByteArray &content, qint64 discarded,
                                   const HeaderList &headers, bool mayBeAsynchronous,
                                   const QByteArray &knownChecksum)
{
    // A folder locked for its encryption takes files only with the lock's token, whichever
    // protocol brings them.
    if (auto refused = _handler.e2ee().refuseUnlockedWrite(request, _handler.tree(user), {path}))
        return *refused;
    if (auto refused = quotaRefusal(user, path, content.size() + discarded))
        return *refused;
    if (auto refused
        = checksumRefusal(headerValue(headers, "TL-Checksum"), content, discarded, knownChecksum))
        return *refused;

    // Whatever the client sent, a MOVE or a POST, the responder sees a plain PUT with the complete
    // content, so all protocols share one way of writing and of handling conditions.
    FakeRequest stored;
    stored.verb = "PUT";
    stored.url = request.url;
    stored.headers = headers;
    stored.body = content;
    stored.user = user;
    ServerTree &tree = _handler.tree(user);
    FakeResponse response
        = WebDavResponder(tree, filesContext(request, user)).respond(stored, path);
    if (!isSuccess(response.status))
        return response;
    // Looked up only after the write, which may just have created the file.
    ServerItem *file = tree.find(path);
    if (file)
        file->discardedSize = discarded;
    // The file is already stored at this point. The 202 only changes how the client learns of it;
    // polling a job does no work of its own.
    if (!_asynchronous || !mayBeAsynchronous || !file)
        return response;

    const int id = ++_lastJobId;
    // The job takes down the file id and etag as this write left them, and the script as it is set
    // now.
    _jobs.insert_or_assign(id, AsyncJob{user, file->path, file->id, file->etag, _pollScript, 0});
    FakeResponse accepted(202);
    accepted.setHeader(
        "TL-JobStatus-Location",
        (_handler.basePath() + QLatin1String(jobStatusRoot) + QString::number(id)).toUtf8());
    return accepted;
}

FakeResponse UploadService::put(const FakeRequest &request)
{
    const QString below = request.serverPath.mid(int(qstrlen(FakeServerHandler::davFilesRoot)));
    const auto slash = below.indexOf(QLatin1Char('/'));
    const QString user = below.left(slash);
    if (user != request.user) {
        return FakeResponse::davError(404, QStringLiteral("NotFound"),
                                      QStringLiteral("No files root %1 for this user").arg(user));
    }
    const QString path = ServerTree::normalizedPath(below.mid(slash + 1));
    // Both the header and the name must say so; otherwise a file that happens to be named like a
    // chunk is stored as it is. The name "docs/a.bin-chunking-77-3-0" is chunk 0 of 3 of transfer
    // 77 for "docs/a.bin".
    if (request.header("TL-Chunked").trimmed() == "1") {
        static const QRegularExpression chunkPattern(
            QStringLiteral("^(.+)-chunking-(\\d+)-(\\d+)-(\\d+)$"));
        const auto match = chunkPattern.match(path);
        if (match.hasMatch())
            return putV1Chunk(request, user, match.captured(1), match.capturedTexts());
    }
    return commit(request, user, path, request.body, request.discardedBodySize, request.headers);
}

FakeResponse UploadService::putV1Chunk(const FakeRequest &request, const QString &user,
                                       const QString &path, const QStringList &parts)
{
    const int count = parts.value(3).toInt();
    const int index = parts.value(4).toInt();
    // Chunks are numbered from 0, so with a count of 3 the last valid index is 2. A number too
    // large for int converts to 0, which as a count is refused here.
    if (count <= 0 || index >= count) {
        return FakeResponse::davError(400, QStringLiteral("BadRequest"),
                                      QStringLiteral("Invalid chunk name"));
    }
    // The count is part of the key, so a transfer started again with another chunk size does not
    // mix with the old pieces.
    const QString key = user + QLatin1Char('\n') + path + QLatin1Char('\n') + parts.value(2)
        + QLatin1Char('\n') + QString::number(count);
    auto &chunks = _v1Chunks[key];
    chunks.insert(index, V1Chunk{request.body, request.discardedBodySize});
    // The index is below the count and a chunk sent twice replaces itself, so reaching the count
    // means that every index is there. Chunks may arrive in any order; the one that completes the
    // set brings the headers used for the file.
    if (chunks.size() < count)
        return FakeResponse(201);

    QByteArray content;
    qint64 discarded = 0;
    for (const auto &chunk : std::as_const(chunks)) {
        content += chunk.content;
        discarded += chunk.discarded;
    }
    // From here on the reference to the chunks is dead. The set is gone even if the upload is
    // refused below, and the client has to send all chunks again.
    _v1Chunks.erase(key);
    bool known = false;
    const qint64 announced = request.header("TL-Total-Length").toLongLong(&known);
    if (known && announced != content.size() + discarded) {
        return FakeResponse::davError(
            400, QStringLiteral("BadRequest"),
            QStringLiteral("The chunks do not add up to %1 bytes").arg(announced));
    }
    return commit(request, user, path, content, discarded, request.headers);
}

// The path holds the user, the transfer id and the chunk name. The responder does the work on the
// upload tree, and only after its success are the assembly and its placements brought into step.
// The MOVE of ".file" goes to assemble() instead.
FakeResponse UploadService::uploads(const FakeRequest &request)
{
    const QStringList parts = request.serverPath.mid(int(qstrlen(uploadsRoot)))
                                  .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString user = parts.value(0);
    if (user != request.user) {
        return FakeResponse::davError(404, QStringLiteral("NotFound"),
                                      QStringLiteral("No uploads root %1 for this user").arg(user));
    }
    const QString below = parts.mid(1).join(QLatin1Char('/'));
    if (request.verb == "MOVE" && parts.size() == 3 && parts.at(2) == QLatin1String(".file"))
        return assemble(request, user, parts.at(1));
    // An announced size beyond the quota is refused before the folder exists, which spares the
    // client sending the chunks.
    if (request.verb == "MKCOL" && parts.size() == 2) {
        bool known = false;
        const qint64 total = request.header("TL-Total-Length").toLongLong(&known);
        if (known) {
            if (auto refused = quotaRefusal(user, QString(), total))
                return *refused;
        }
    }
    ServerTree &tree = uploadTree(user);
    FakeResponse response
        = WebDavResponder(tree, uploadsContext(request, user)).respond(request, below);
    if (!isSuccess(response.status) || parts.size() < 2)
        return response;
    const QString key = assemblyKey(user, parts.at(1));
    const QString folderPath = folderUrlPath(user, parts.at(1));
    if (request.verb == "MKCOL" && parts.size() == 2) {
        bool known = false;
        const qint64 total = request.header("TL-Total-Length").toLongLong(&known);
        Assembly &assembly = _assemblies[key];
        // Starts from nothing, so no chunk or checksum of an earlier folder with this id can leak
        // into the new one. A total of -1 means unknown; the chunks then stay in the tree until
        // the MOVE.
        assembly = Assembly();
        assembly.total = known ? total : -1;
        _placements->remove(folderPath);
        // Room for the file at once, so that chunks can land in place as they arrive; a size
        // beyond reason gets it only once a chunk comes.
        if (assembly.total > 0 && assembly.total <= maxPreparedAssembly) {
            // Left uninitialised to save filling it. That is harmless only because assemble()
            // hands the buffer on after the chunks have covered it without a gap.
            assembly.buffer = std::make_shared<QByteArray>(assembly.total, Qt::Uninitialized);
            _placements->add(folderPath, assembly.buffer, assembly.total);
        }
    } else if (request.verb == "DELETE" && parts.size() == 2) {
        _assemblies.erase(key);
        _placements->remove(folderPath);
    } else if (request.verb == "DELETE" && parts.size() == 3) {
        const auto it = _assemblies.find(key);
        bool numeric = false;
        const qint64 number = parts.at(2).toLongLong(&numeric);
        // Frees the chunk's region, so that another chunk can take the place.
        if (it != _assemblies.end() && numeric)
            unplace(it->second, folderPath, number);
    } else if (request.verb == "PUT" && parts.size() == 3) {
        ServerItem *chunk = tree.find(below);
        if (!chunk)
            return response;
        chunk->discardedSize = request.discardedBodySize;
        bool numeric = false;
        const qint64 number = parts.at(2).toLongLong(&numeric);
        bool hasOffset = false;
        const qint64 offset = request.header("TL-Chunk-Offset").toLongLong(&hasOffset);
        const auto it = _assemblies.find(key);
        ChunkRegion *placedBody = request.placedBody.get();
        // The body may have been written into the buffer while it was read. That counts only if it
        // went to this folder and to the offset that the header names.
        const bool inPlace = placedBody && placedBody->folderPath() == folderPath
            && placedBody->offset() == offset;
        // Without a place in the buffer, a chunk with discarded bytes has nothing complete to
        // copy, so it stays as it is.
        if (numeric && hasOffset && it != _assemblies.end()
            && (inPlace || request.discardedBodySize == 0))
            placeChunk(it->second, folderPath, *chunk, number, offset,
                       inPlace ? placedBody : nullptr);
    }
    return response;
}

// The key of the folder in _placements. It includes the base path, as the body placer looks up
// full request paths.
QString UploadService::folderUrlPath(const QString &user, const QString &transferId) const
{
    return _handler.basePath() + QLatin1String(uploadsRoot) + user + QLatin1Char('/') + transferId;
}

// Gives up the place of a chunk that is deleted or sent again; does nothing for one that was never
// placed.
void UploadService::unplace(Assembly &assembly, const QString &folderPath, qint64 number)
{
    const auto placed = assembly.placed.find(number);
    if (placed == assembly.placed.end())
        return;
    // The checksum may have run over its bytes: it starts again at the end.
    if (placed->second.first < assembly.checksummedUpTo) {
        // A running checksum cannot take bytes back. If it has reached 200, removing the chunk at
        // 100 resets it, while removing one at 200 leaves it alone.
        assembly.checksum.reset();
        assembly.checksummedUpTo = 0;
    }
    _placements->release(folderPath, placed->second.first);
    assembly.placed.erase(placed);
}

QString UploadService::assemblyKey(const QString &user, const QString &transferId)
{
    return user + QLatin1Char('\n') + transferId;
}

// Moves a chunk's bytes into the assembly buffer or, when they were received there, just confirms
// them. On every early return the chunk keeps what it has in the tree, and assemble() deals with
// it later.
void UploadService::placeChunk(Assembly &assembly, const QString &folderPath, ServerItem &chunk,
                               qint64 number, qint64 offset, ChunkRegion *placedBody)
{
    const qint64 size = placedBody ? placedBody->size() : chunk.content.size();
    if (assembly.total < 0 || offset < 0 || offset + size > assembly.total)
        return; // the chunk keeps its bytes; the MOVE puts them in place
    // Comes before the reservation below: a chunk sent again would otherwise find its own old
    // region taken.
    unplace(assembly, folderPath, number);
    if (placedBody) {
        placedBody->confirm();
    } else {
        // The buffer is still missing when the announced size was above maxPreparedAssembly.
        if (!assembly.buffer && assembly.total > 0) {
            assembly.buffer = std::make_shared<QByteArray>(assembly.total, Qt::Uninitialized);
            _placements->add(folderPath, assembly.buffer, assembly.total);
        }
        // Only into a region no other chunk holds, nor one that arrives into it right now.
        const auto region = _placements->reserve(folderPath, offset, size);
        if (!region)
            return;
        region->confirm();
        std::memcpy(region->data(), chunk.content.constData(), size_t(size));
    }
    assembly.placed[number] = {offset, size};
    // What the listing reports stays; the bytes live in the assembly now.
    chunk.content = QByteArray();
    // Besides the listing, assemble() relies on this: a discardedSize of 0 marks a chunk that
    // still holds all its bytes.
    chunk.discardedSize = size;
    advanceChecksum(assembly);
}

// Hashes as far as the placed chunks reach without a gap from the start. If the chunk at 100
// arrives first, nothing happens; once the one at 0 follows, both are hashed and the mark moves to
// 200, given 100 bytes each.
void UploadService::advanceChecksum(Assembly &assembly) const
{
    if (!assembly.checksum) {
        // The type clients are asked to send; another one is computed at the end.
        assembly.checksum = std::make_unique<AssemblyChecksum>(_checksumType);
        assembly.checksummedUpTo = 0;
    }
    // Goes round again after each advance, as the chunk numbers need not follow the offsets.
    for (bool advanced = true; advanced;) {
        advanced = false;
        for (const auto &[number, place] : assembly.placed) {
            // An empty chunk must be left out: it would match without moving the mark, and the
            // loop would never end.
            if (place.first == assembly.checksummedUpTo && place.second > 0) {
                assembly.checksum->add(assembly.buffer, place.first, place.second);
                assembly.checksummedUpTo += place.second;
                advanced = true;
            }
        }
    }
}

// Joins the chunks of a folder and commits the result to the path in the Destination header. The
// bytes come from the assembly buffer if at least one chunk was placed, otherwise from the chunks
// in the tree.
FakeResponse UploadService::assemble(const FakeRequest &request, const QString &user,
                                     const QString &transferId)
{
    ServerTree &tree = uploadTree(user);
    const ServerItem *folder = tree.find(transferId);
    if (!folder || !folder->isDirectory) {
        return FakeResponse::davError(404, QStringLiteral("NotFound"),
                                      QStringLiteral("Upload %1 does not exist").arg(transferId));
    }
    QList<std::pair<qint64, const ServerItem *>> chunks;
    for (const auto *chunk : tree.children(transferId)) {
        bool numeric = false;
        const qint64 number = chunk->name().toLongLong(&numeric);
        // Entries whose names are not numbers take no part in the file.
        if (numeric && !chunk->isDirectory)
            chunks.append({number, chunk});
    }
    // Sorted by value, for as text "10" would come before "2".
    std::sort(chunks.begin(), chunks.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray content;
    qint64 discarded = 0;
    QByteArray knownChecksum;
    const auto assembly = _assemblies.find(assemblyKey(user, transferId));
    if (assembly != _assemblies.end() && !assembly->second.placed.empty()) {
        // The chunks in number order, each where the ones before it end: those placed on
        // arrival are there already, the others are copied in now.
        Assembly &built = assembly->second;
        qint64 at = 0;
        bool fits = true;
        for (const auto &[number, chunk] : chunks) {
            const auto placed = built.placed.find(number);
            if (placed != built.placed.end()) {
                // A placed chunk must start where the ones before it end; a gap or an overlap ends
                // the attempt.
                fits = placed->second.first == at;
                at += placed->second.second;
            } else if (const auto region = chunk->discardedSize == 0 && built.buffer
                           ? _placements->reserve(folderUrlPath(user, transferId), at,
                                                  chunk->content.size())
                           : nullptr) {
                // The checksum has passed this position already, so it would not cover the bytes
                // copied in now.
                if (at < built.checksummedUpTo)
                    built.checksum.reset();
                region->confirm();
                std::memcpy(region->data(), chunk->content.constData(),
                            size_t(chunk->content.size()));
                built.placed[number] = {at, chunk->content.size()};
                at += chunk->content.size();
            } else {
                // Bytes of this chunk were discarded, or its region is taken: the file cannot be
                // completed in the buffer.
                fits = false;
            }
            if (!fits)
                break;
        }
        // The chunks must also reach the announced end: with a total of 300, two chunks of 100
        // stop at 200 and are refused.
        if (!fits || at != built.total) {
            return FakeResponse::davError(
                400, QStringLiteral("BadRequest"),
                QStringLiteral("The chunks do not lie one after the other in their order"));
        }
        if (!built.checksum)
            built.checksummedUpTo = 0;
        advanceChecksum(built);
        // Only a checksum over the whole file is passed on; commit() computes it itself when none
        // is given.
        if (built.checksummedUpTo == built.total)
            knownChecksum = built.checksum->type() + ':' + built.checksum->result();
        // Used up; a MOVE that fails here and comes again computes it anew.
        built.checksum.reset();
        // QByteArray shares its data, so this does not copy the file.
        content = *built.buffer;
    } else {
        // Added up first, so that the content is allocated once. Discarded bytes are counted apart
        // and still enter the length check below.
        qsizetype total = 0;
        for (const auto &chunk : chunks)
            total += chunk.second->content.size();
        content.reserve(total);
        for (const auto &chunk : chunks) {
            content += chunk.second->content;
            discarded += chunk.second->discardedSize;
        }
    }
    bool known = false;
    const qint64 announced = request.header("TL-Total-Length").toLongLong(&known);
    if (known && announced != content.size() + discarded) {
        return FakeResponse::davError(400, QStringLiteral("BadRequest"),
                                      QStringLiteral("Chunks on server do not sum up to %1 but to "
                                                     "%2 bytes")
                                          .arg(announced)
                                          .arg(content.size() + discarded));
    }

    const QString filesRoot = _handler.basePath() + QLatin1String(FakeServerHandler::davFilesRoot)
        + user + QLatin1Char('/');
    // Accepts a full URL as well as a bare path. The path is decoded, as the files root it is
    // compared with is not encoded: "a%20b" becomes "a b".
    const QString destination
        = QUrl::fromEncoded(request.header("Destination").trimmed(), QUrl::TolerantMode)
              .path(QUrl::FullyDecoded);
    // The second condition refuses the files root itself, which names no file.
    if (!destination.startsWith(filesRoot) || destination.size() == filesRoot.size()) {
        return FakeResponse::davError(
            400, QStringLiteral("BadRequest"),
            QStringLiteral("The destination lies outside the files root"));
    }
    const QString target = ServerTree::normalizedPath(destination.mid(filesRoot.size()));
    // Only an explicit "F" protects an existing file; without the header it is replaced.
    if (request.header("Overwrite").trimmed().toUpper() == "F"
        && _handler.tree(user).exists(target)) {
        return FakeResponse::davError(412, QStringLiteral("PreconditionFailed"),
                                      QStringLiteral("The destination node already exists, and "
                                                     "the overwrite header is set to false"));
    }
    FakeResponse response
        = commit(request, user, target, content, discarded, request.headers, true, knownChecksum);
    // A 202 counts as success too. After a refusal the folder and its chunks stay, so the client
    // can repeat the MOVE. The chunk pointers and the assembly iterator are dead after this block.
    if (isSuccess(response.status)) {
        tree.remove(transferId);
        _assemblies.erase(assemblyKey(user, transferId));
        _placements->remove(folderUrlPath(user, transferId));
    }
    return response;
}

// Only a malformed body fails the request as a whole. Otherwise the answer is 200, and each part
// reports its own success or error, so one refused file does not hold up the others.
FakeResponse UploadService::bulk(const FakeRequest &request)
{
    const QByteArray contentType = request.header("Content-Type");
    const QByteArray boundary = boundaryOf(contentType);
    const auto parts = boundary.isEmpty() ? std::nullopt : parseMultipart(request.body, boundary);
    if (!contentType.toLower().startsWith("multipart/related") || !parts) {
        return FakeResponse::davError(
            400, QStringLiteral("BadRequest"),
            QStringLiteral("The body is not a multipart/related document"));
    }
    QJsonObject reply;
    for (const auto &part : *parts) {
        // The reply uses the path as the client wrote it, not the normalised one, so that the
        // client finds its entry again.
        const QString key = QString::fromUtf8(headerValue(part.headers, "X-File-Path"));
        const QJsonObject result = bulkPart(request, part.headers, part.body);
        // An empty result stands for the fault that leaves a file out of the reply.
        if (!result.isEmpty())
            reply.insert(key, result);
    }
    return FakeResponse(200, QJsonDocument(reply).toJson(QJsonDocument::Compact),
                        "application/json; charset=utf-8");
}

// Stores one part and describes the outcome as JSON. The Omitted and Refused faults act before
// anything is stored; ErrorKeyMissing and NoFileId store the file and only take a key out of the
// reply.
QJsonObject UploadService::bulkPart(const FakeRequest &request, const HeaderList &headers,
                                    const QByteArray &body)
{
    const QString path
        = ServerTree::normalizedPath(QString::fromUtf8(headerValue(headers, "X-File-Path")));
    const auto fault = _bulkFaults.value(path, {BulkFault::None, QString()});
    auto refusal = [](const QString &message) {
        return QJsonObject{{QStringLiteral("error"), true}, {QStringLiteral("message"), message}};
    };
    if (fault.first == BulkFault::Omitted)
        return {};
    if (fault.first == BulkFault::Refused)
        return refusal(fault.second.isEmpty() ? QStringLiteral("Refused") : fault.second);
    if (path.isEmpty())
        return refusal(QStringLiteral("The part names no file"));
    bool known = false;
    const qint64 announced = headerValue(headers, "Content-Length").toLongLong(&known);
    // The length header is optional, but if it is there it must agree with the bytes between the
    // delimiters.
    if (known && announced != body.size())
        return refusal(
            QStringLiteral("The part holds %1 bytes, not %2").arg(body.size()).arg(announced));

    // The part's headers are translated into those of a PUT, and only these few are passed on to
    // commit().
    HeaderList stored;
    for (const auto &name : {QByteArrayLiteral("If-Match"), QByteArrayLiteral("If-None-Match"),
                             QByteArrayLiteral("Content-Type")}) {
        if (hasHeader(headers, name))
            stored.append({name, headerValue(headers, name)});
    }
    stored.append({"X-TL-Mtime", headerValue(headers, "X-File-Mtime")});
    const QByteArray md5 = headerValue(headers, "X-File-MD5").trimmed();
    // With the type in front the MD5 goes through the same check as the checksum of any other
    // upload.
    if (!md5.isEmpty())
        stored.append({"TL-Checksum", "MD5:" + md5});
    // Not asynchronous, because the reply has to name the ETag and file id of each part at once.
    const FakeResponse response = commit(request, request.user, path, body, 0, stored, false);
    if (!isSuccess(response.status))
        return refusal(messageOf(response));

    const ServerItem *file = _handler.tree(request.user).find(path);
    QJsonObject result{
        {QStringLiteral("error"), false},
        {QStringLiteral("etag"), QString::fromLatin1('"' + file->etag + '"')},
        {QStringLiteral("fileid"), QString::fromLatin1(file->id)},
        {QStringLiteral("permissions"), file->permissions},
    };
    if (response.header("X-TL-MTime") == "accepted")
        result.insert(QStringLiteral("X-TL-MTime"), QStringLiteral("accepted"));
    if (fault.first == BulkFault::ErrorKeyMissing)
        result.remove(QStringLiteral("error"));
    if (fault.first == BulkFault::NoFileId)
        result.remove(QStringLiteral("fileid"));
    return result;
}

FakeResponse UploadService::jobStatus(const FakeRequest &request, int id)
{
    const auto it = _jobs.find(id);
    // The job of another user is answered like one that does not exist, and its script does not
    // move on.
    if (it == _jobs.end() || it->second.user != request.user) {
        return FakeResponse::davError(404, QStringLiteral("NotFound"),
                                      QStringLiteral("No upload job %1").arg(id));
    }
    AsyncJob &job = it->second;
    // The last reply repeats: with "started" and "finished" in the script, polls 0 and 1 get one
    // each and every later poll gets "finished". An empty script finishes at once.
    const PollReply reply = job.script.isEmpty()
        ? PollReply::finished()
        : job.script.value(qMin(job.polls, job.script.size() - 1));
    ++job.polls;

    QJsonObject answer{{QStringLiteral("status"), QString::fromLatin1(reply.statusWord)}};
    switch (reply.kind) {
    case PollReply::Kind::Raw:
        // Leaves the prepared answer unused; status and body come from the script alone.
        return FakeResponse(reply.httpStatus, reply.body, "application/json; charset=utf-8");
    case PollReply::Kind::Finished:
        answer.insert(QStringLiteral("fileId"), QString::fromLatin1(job.fileId));
        // Quoted like the ETag header, so a client can compare the two as they are.
        answer.insert(QStringLiteral("ETag"), QString::fromLatin1('"' + job.etag + '"'));
        break;
    case PollReply::Kind::Failed:
        answer.insert(QStringLiteral("errorCode"), reply.errorCode);
        answer.insert(QStringLiteral("errorMessage"), reply.message);
        break;
    case PollReply::Kind::Status:
        break;
    }
    return FakeResponse(200, QJsonDocument(answer).toJson(QJsonDocument::Compact),
                        "application/json; charset=utf-8");
}

} // namespace FakeServer
