/*
 * Answers WebDAV requests against a ServerTree. respond normalizes the path, checks the
 * conditional headers for the verbs listed in changesState, then passes the request to one handler
 * per verb. checkConditions also collects the lock tokens the request presents in
 * _presentedTokens; lockedAgainst reads them later, so it must run after checkConditions for the
 * same request. The writing handlers put their refusals before the first change to the tree, and
 * the order of those checks decides which error a client sees. With _context.bare set, the
 * server's own TL headers are left out.
 */
#include "webdavresponder.h"

#include "lockresponder.h"
#include "multistatuswriter.h"
#include "webdavnamespaces.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace FakeServer {

namespace {

const QString dav = QLatin1String(ZAV::WebDav::davNamespace);

QByteArray quoted(const QByteArray &etag)
{
    return '"' + etag + '"';
}

// An ETag as requests quote it, bare.
QByteArray bareEtag(QByteArray etag)
{
    // Each step relies on the one before: W/"abc" loses its weak mark, then its quotes, and gives
    // abc. The size test keeps a lone quote mark from counting as both the opening and the closing
    // one.
    etag = etag.trimmed();
    if (etag.startsWith("W/"))
        etag = etag.mid(2);
    if (etag.size() >= 2 && etag.startsWith('"') && etag.endsWith('"'))
        etag = etag.mid(1, etag.size() - 2);
    return etag;
}

FakeResponse preconditionFailed(const QString &message)
{
    return FakeResponse::davError(412, QStringLiteral("PreconditionFailed"), message);
}

FakeResponse conflict(const QString &message)
{
    return FakeResponse::davError(409, QStringLiteral("Conflict"), message);
}

bool changesState(const QByteArray &verb)
{
    // Only these verbs have their If, If-Match and If-None-Match headers evaluated. A handler that
    // calls lockedAgainst needs its verb in this list, or it would see the tokens of an earlier
    // request.
    return verb == "PUT" || verb == "MKCOL" || verb == "DELETE" || verb == "MOVE" || verb == "COPY"
        || verb == "PROPPATCH";
}

} // namespace

WebDavResponder::WebDavResponder(ServerTree &tree, const DavContext &context)
    : _tree(tree)
    , _context(context)
{ }

FakeResponse WebDavResponder::respond(const FakeRequest &request, const QString &rawPath)
{
    const QString path = ServerTree::normalizedPath(rawPath);
    if (changesState(request.verb)) {
        // Comes before the dispatch, so a failed condition wins over errors such as 404 or 403.
        if (auto failed = checkConditions(request, path))
            return *failed;
    }

    const QByteArray &verb = request.verb;
    if (verb == "PROPFIND")
        return propfind(request, path);
    if (verb == "PROPPATCH")
        return proppatch(request, path);
    if (verb == "GET" || verb == "HEAD")
        return get(request, path);
    if (verb == "PUT")
        return put(request, path);
    if (verb == "MKCOL")
        return mkcol(request, path);
    if (verb == "DELETE")
        return remove(request, path);
    // One handler serves both verbs; the flag tells it whether the source goes away, which changes
    // the permissions and locks it asks for.
    if (verb == "MOVE" || verb == "COPY")
        return moveOrCopy(request, path, verb == "MOVE");
    // The responder is built anew for each request and so remembers nothing itself between a LOCK
    // and its UNLOCK.
    if (verb == "LOCK" || verb == "UNLOCK")
        return LockResponder(_tree, _context).respond(request, path);
    if (verb == "OPTIONS") {
        FakeResponse response(200);
        response.setHeader("DAV", "1, 3");
        response.setHeader(
            "Allow", "OPTIONS, GET, HEAD, DELETE, PROPFIND, PUT, PROPPATCH, COPY, MOVE, MKCOL");
        return response;
    }
    return FakeResponse::davError(
        501, QStringLiteral("NotImplemented"),
        QStringLiteral("The server does not handle the method %1").arg(QString::fromLatin1(verb)));
}

FakeResponse WebDavResponder::notFound(const QString &path)
{
    return FakeResponse::davError(
        404, QStringLiteral("NotFound"),
        QStringLiteral("File with name %1 could not be located").arg(path));
}

FakeResponse WebDavResponder::forbidden(const QString &message)
{
    return FakeResponse::davError(403, QStringLiteral("Forbidden"), message);
}

FakeResponse WebDavResponder::locked(const QString &path)
{
    return FakeResponse::davError(423, QStringLiteral("Locked"),
                                  QStringLiteral("\"%1\" is locked").arg(path));
}

bool WebDavResponder::hasPermission(const ServerItem *item, char letter)
{
    // A null item has no permissions, so callers may pass the result of a lookup directly. Letters
    // are case-sensitive.
    return item && item->permissions.contains(QLatin1Char(letter));
}

std::optional<QString> WebDavResponder::pathOfUrl(const QString &url) const
{
    // Only the path part is used, so an absolute URL and a bare path give the same result. It is
    // decoded before the comparison, so the prefix has to be in decoded form. With the prefix
    // "/files/ann/", "/files/ann/a%20b.txt" gives "a b.txt" and "/files/bob/x" gives nothing.
    const QUrl parsed = QUrl::fromEncoded(url.trimmed().toUtf8(), QUrl::TolerantMode);
    const QString decoded = parsed.path(QUrl::FullyDecoded);
    QString root = _context.hrefPrefix;
    // The root may be written without its final slash, which the prefix test below would reject.
    // An empty path means the root, which differs from no value, meaning outside of it.
    if (decoded + QLatin1Char('/') == root)
        return QString();
    if (!decoded.startsWith(root))
        return std::nullopt;
    return ServerTree::normalizedPath(decoded.mid(root.size()));
}

std::optional<FakeResponse> WebDavResponder::checkConditions(const FakeRequest &request,
                                                             const QString &path)
{
    // Tokens are good for one request only. Left in place, they would open locks for the next
    // request that presents none.
    _presentedTokens.clear();
    const ServerItem *target = _tree.find(path);

    const QByteArray ifMatch = request.header("If-Match");
    // A null value means the header is absent; a header that is present but empty still has to
    // match and therefore fails.
    if (!ifMatch.isNull()) {
        bool matched = false;
        for (const auto &candidate : ifMatch.split(',')) {
            const QByteArray etag = bareEtag(candidate);
            // The star stands for any existing resource, so on a missing target even If-Match: *
            // ends in 412.
            if (target && (etag == "*" || etag == target->etag))
                matched = true;
        }
        if (!matched)
            return preconditionFailed(QStringLiteral(
                "An If-Match header was specified, but none of the specified ETags matched."));
    }

    const QByteArray ifNoneMatch = request.header("If-None-Match");
    // Without a target nothing can match, so the header passes. That makes If-None-Match: * on a
    // PUT mean "create, but do not overwrite".
    if (!ifNoneMatch.isNull() && target) {
        for (const auto &candidate : ifNoneMatch.split(',')) {
            const QByteArray etag = bareEtag(candidate);
            if (etag == "*" || etag == target->etag)
                return preconditionFailed(QStringLiteral(
                    "An If-None-Match header was specified, and a matching resource exists."));
        }
    }

    // The If header: optional resource tags, each followed by lists of state tokens
    // <opaquelocktoken:...> and entity tags ["..."].
    const QString ifHeader = QString::fromUtf8(request.header("If"));
    // Lists that come before any resource tag speak about the request's own path. A tag replaces
    // it for the lists that follow, up to the next tag.
    std::optional<QString> resource = path;
    for (int i = 0; i < ifHeader.size(); ++i) {
        const QChar c = ifHeader.at(i);
        if (c == QLatin1Char('<')) {
            const auto end = ifHeader.indexOf(QLatin1Char('>'), i);
            if (end < 0)
                break;
            // A tag outside the files root leaves no resource, so an entity tag in the list after
            // it cannot match and the request fails.
            resource = pathOfUrl(ifHeader.mid(i + 1, end - i - 1));
            i = end;
        } else if (c == QLatin1Char('(')) {
            const auto end = ifHeader.indexOf(QLatin1Char(')'), i);
            if (end < 0)
                break;
            // Tokens and entity tags are picked out of the list separately, so their order inside
            // it does not matter.
            const QString list = ifHeader.mid(i + 1, end - i - 1);
            static const QRegularExpression tokenPattern(QStringLiteral("<([^>]*)>"));
            for (const auto &match : tokenPattern.globalMatch(list)) {
                QString token = match.captured(1);
                // The scheme is cut off so that the rest can be compared with the token kept in
                // ServerLock. Whether a token fits a lock is not judged here; lockedAgainst does
                // that.
                token.remove(QRegularExpression(QStringLiteral("^opaquelocktoken:")));
                _presentedTokens.insert(token);
            }
            static const QRegularExpression etagPattern(QStringLiteral("\\[([^\\]]*)\\]"));
            for (const auto &match : etagPattern.globalMatch(list)) {
                const QByteArray etag = bareEtag(match.captured(1).toUtf8());
                const ServerItem *item = resource ? _tree.find(*resource) : nullptr;
                // A single entity tag that differs, or that names a missing resource, refuses the
                // whole request.
                if (!item || item->etag != etag)
                    return preconditionFailed(
                        QStringLiteral("An If header was specified, but its ETag did not match."));
            }
            // Jumps past the closing bracket. Scanning on inside the list would take a lock token
            // in angle brackets for a new resource tag.
            i = end;
        }
    }
    return std::nullopt;
}

bool WebDavResponder::lockedAgainst(const FakeRequest &request, const QString &path) const
{
    // A lock stops the request unless its token was presented or it is a user lock held by the
    // requesting user. For other owner types being the owner is not enough; the token is needed.
    auto blocks = [&](const ServerItem &item) {
        const ServerLock &lock = item.lock;
        if (!lock.locked)
            return false;
        // The emptiness test keeps a lock without a token from being opened by an empty token in
        // the If header.
        if (!lock.token.isEmpty() && _presentedTokens.contains(lock.token))
            return false;
        return !(lock.ownerType == ServerLock::UserLock && lock.owner == request.user);
    };
    const ServerItem *item = _tree.find(path);
    // A path that does not exist yet has no lock, so creating a file passes.
    if (!item)
        return false;
    if (blocks(*item))
        return true;
    // Deleting, moving or replacing a folder affects everything in it, so one blocking lock at any
    // depth is enough. Deleting "a" is refused while another user holds a lock on "a/b/c.txt".
    if (item->isDirectory) {
        for (const auto *below : _tree.descendants(path)) {
            if (blocks(*below))
                return true;
        }
    }
    return false;
}

std::optional<DavPropertyList> WebDavResponder::parsePropfind(const QByteArray &body)
{
    // There are three results: no value for malformed XML, an empty list when the request names no
    // particular properties, and otherwise the named ones. Callers must tell the first two apart.
    if (body.trimmed().isEmpty())
        return DavPropertyList();
    QXmlStreamReader reader(body);
    DavPropertyList result;
    bool sawProp = false;
    bool all = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // Elements are recognized by namespace, not by prefix, so any prefix the client binds to
        // the DAV namespace works.
        if (!reader.isStartElement() || reader.namespaceUri() != dav)
            continue;
        const auto name = reader.name();
        if (name == QLatin1String("allprop") || name == QLatin1String("propname")) {
            all = true;
        } else if (name == QLatin1String("prop")) {
            sawProp = true;
            // Reads the direct children of prop and stops at its end tag. Skipping each child's
            // content keeps nested elements from being listed as properties. Names in foreign
            // namespaces are kept, as only the outer loop filters.
            while (reader.readNextStartElement()) {
                result.append({reader.namespaceUri().toString(), reader.name().toString()});
                reader.skipCurrentElement();
            }
        }
    }
    // atEnd is also true after a parse error, so the loop ends quietly and the error shows only
    // here. Names collected before it are dropped.
    if (reader.hasError())
        return std::nullopt;
    // allprop and propname win over any names given beside them.
    if (all || !sawProp)
        return DavPropertyList();
    // An empty prop element still wants to know what the resource is.
    if (result.isEmpty())
        return DavPropertyList{{dav, QStringLiteral("resourcetype")},
                               {dav, QStringLiteral("getetag")}};
    return result;
}

FakeResponse WebDavResponder::propfind(const FakeRequest &request, const QString &path)
{
    const ServerItem *item = _tree.find(path);
    if (!item)
        return notFound(path);
    const auto requested = parsePropfind(request.body);
    if (!requested)
        return FakeResponse::davError(400, QStringLiteral("BadRequest"),
                                      QStringLiteral("The request body is not well-formed XML"));

    const QByteArray depth = request.header("Depth").trimmed().toLower();
    MultiStatusWriter writer(_tree, _context.hrefPrefix, _context.serverUrl);
    writer.setOmitMissing(_context.omitMissingProperties);
    writer.setVendorProperties(!_context.bare);
    writer.addResponse(*item, *requested);
    // Depth 0 stops at the item itself and 1 adds its direct children. Any other value, and a
    // missing header too, lists the whole subtree.
    if (item->isDirectory && depth != "0") {
        const auto below = depth == "1" ? _tree.children(path) : _tree.descendants(path);
        for (const auto *child : below)
            writer.addResponse(*child, *requested);
    }
    return FakeResponse(207, writer.finish(), "application/xml; charset=utf-8");
}

FakeResponse WebDavResponder::proppatch(const FakeRequest &request, const QString &path)
{
    ServerItem *item = _tree.find(path);
    if (!item)
        return notFound(path);
    QXmlStreamReader reader(request.body);
    DavPropertyList changed;
    // Remembers which of set or remove was opened last; it governs each prop that follows, so one
    // request can mix both and they take effect in document order.
    bool removing = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.namespaceUri() != dav)
            continue;
        const auto name = reader.name();
        if (name == QLatin1String("set") || name == QLatin1String("remove")) {
            removing = name == QLatin1String("remove");
        } else if (name == QLatin1String("prop")) {
            while (reader.readNextStartElement()) {
                // The names are copied out before the value is read, because reading moves the
                // reader on and its current name with it.
                const DavProperty property{reader.namespaceUri().toString(),
                                           reader.name().toString()};
                // Including child elements keeps the text of a structured value; the default mode
                // would raise an error on the first nested element. Removed properties need the
                // read as well, to move past their element.
                const QString value
                    = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                if (removing)
                    item->properties.remove(property.key());
                else
                    item->properties.insert(property.key(), value);
                changed.append(property);
            }
        }
    }
    if (reader.hasError())
        return FakeResponse::davError(400, QStringLiteral("BadRequest"),
                                      QStringLiteral("The request body is not well-formed XML"));
    MultiStatusWriter writer(_tree, _context.hrefPrefix, _context.serverUrl);
    writer.addPatchResponse(*item, changed);
    return FakeResponse(207, writer.finish(), "application/xml; charset=utf-8");
}

FakeResponse WebDavResponder::get(const FakeRequest &request, const QString &path)
{
    const ServerItem *item = _tree.find(path);
    if (!item)
        return notFound(path);
    if (item->isDirectory) {
        // A folder has no content, but a HEAD tells that it is there, as a server's does.
        if (request.verb == "HEAD") {
            FakeResponse response(200);
            response.setHeader("ETag", quoted(item->etag));
            return response;
        }
        return FakeResponse::davError(405, QStringLiteral("MethodNotAllowed"),
                                      QStringLiteral("Folders have no content to download"));
    }

    const qint64 size = item->size();
    // Starts as the complete 200 answer. A range only swaps status and body later, so ETag and the
    // other headers are the same for both.
    FakeResponse response(200, item->content, "application/octet-stream");
    response.setHeader("ETag", quoted(item->etag));
    if (!_context.bare)
        response.setHeader("TL-ETag", quoted(item->etag));
    response.setHeader("Last-Modified", FakeResponse::httpDate(item->mtime));
    response.setHeader("Accept-Ranges", "bytes");
    if (!item->checksums.isEmpty() && !_context.bare)
        response.setHeader("TL-Checksum", item->checksums);

    static const QRegularExpression rangePattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto range = rangePattern.match(QString::fromLatin1(request.header("Range").trimmed()));
    // Both ends of the pattern are optional, so "bytes=-" matches and is sorted out here. That, a
    // list of several ranges or another unit leads to the full file with 200.
    if (range.hasMatch() && !(range.captured(1).isEmpty() && range.captured(2).isEmpty())) {
        qint64 start;
        qint64 end;
        bool satisfiable;
        if (range.captured(1).isEmpty()) {
            const qint64 suffix = range.captured(2).toLongLong();
            // A suffix counts from the end: "bytes=-500" of 1200 bytes gives 700 to 1199. A suffix
            // longer than the file is cut to start at 0.
            start = qMax<qint64>(0, size - suffix);
            end = size - 1;
            satisfiable = suffix > 0 && size > 0;
        } else {
            start = range.captured(1).toLongLong();
            // The end is inclusive, hence size - 1. "bytes=1000-5000" of 1200 bytes becomes 1000
            // to 1199.
            end = range.captured(2).isEmpty() ? size - 1
                                              : qMin(range.captured(2).toLongLong(), size - 1);
            // A start equal to the size is already outside, so "bytes=1200-" of 1200 bytes gets
            // 416. An empty file cannot satisfy any range.
            satisfiable = start < size
                && (range.captured(2).isEmpty() || range.captured(2).toLongLong() >= start);
        }
        if (!satisfiable) {
            auto refused = FakeResponse::davError(
                416, QStringLiteral("RequestedRangeNotSatisfiable"),
                QStringLiteral("The requested range lies outside the file"));
            // The star stands in for the range, and the size tells the client how much there
            // really is.
            refused.setHeader("Content-Range", "bytes */" + QByteArray::number(size));
            return refused;
        }
        response.status = 206;
        // Both ends are inclusive, hence the + 1: 1000 to 1199 is 200 bytes.
        response.body = item->content.mid(start, end - start + 1);
        response.setHeader("Content-Range",
                           "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end)
                               + '/' + QByteArray::number(size));
    }
    return response;
}

FakeResponse WebDavResponder::put(const FakeRequest &request, const QString &path)
{
    if (path.isEmpty())
        return forbidden(QStringLiteral("The root cannot be overwritten"));
    const ServerItem *existing = _tree.find(path);
    if (existing && existing->isDirectory)
        return conflict(QStringLiteral("A folder of that name exists"));
    const ServerItem *parent = _tree.find(ServerTree::parentPath(path));
    if (!parent || !parent->isDirectory)
        return conflict(QStringLiteral("Files cannot be created in non-existent collections"));
    // Overwriting asks the file itself for W; creating asks the parent folder for C, since the
    // file has no permissions yet.
    if (existing ? !hasPermission(existing, 'W') : !hasPermission(parent, 'C'))
        return forbidden(QStringLiteral("No permission to write %1").arg(path));
    if (lockedAgainst(request, path))
        return locked(path);

    bool mtimeOk = false;
    const qint64 mtime = request.header("X-TL-Mtime").trimmed().toLongLong(&mtimeOk);
    // Text that is not a number, zero and negative times are ignored without an error: the tree is
    // given -1 and the "accepted" header stays away, which is how the client learns of it.
    const bool mtimeApplied = mtimeOk && mtime > 0 && !_context.bare;
    const bool created = !existing;
    if (created)
        _tree.insertFile(path, request.body, mtimeApplied ? mtime : -1);
    else
        _tree.setContent(path, request.body, mtimeApplied ? mtime : -1);
    // Looked up after the write, because existing is null for a new file.
    ServerItem *file = _tree.find(path);
    // An upload without the header empties the stored checksum; the old one would describe content
    // that is gone.
    if (!_context.bare)
        file->checksums = request.header("TL-Checksum").trimmed();

    FakeResponse response(created ? 201 : 204);
    // Such a server says only that it stored the body, not which version it made of it.
    if (_context.bare)
        return response;
    response.setHeader("ETag", quoted(file->etag));
    response.setHeader("TL-ETag", quoted(file->etag));
    response.setHeader("TL-FileID", file->id);
    if (mtimeApplied)
        response.setHeader("X-TL-MTime", "accepted");
    return response;
}

FakeResponse WebDavResponder::mkcol(const FakeRequest &request, const QString &path)
{
    // The root counts as existing. This test comes first, so a repeated MKCOL gets 405 whatever
    // the permissions or body.
    if (path.isEmpty() || _tree.exists(path))
        return FakeResponse::davError(
            405, QStringLiteral("MethodNotAllowed"),
            QStringLiteral("The resource you tried to create already exists"));
    const ServerItem *parent = _tree.find(ServerTree::parentPath(path));
    if (!parent || !parent->isDirectory)
        return conflict(QStringLiteral("Parent node does not exist"));
    // Folders need K on the parent, unlike files, which need C.
    if (!hasPermission(parent, 'K'))
        return forbidden(QStringLiteral("No permission to create folders in %1").arg(parent->path));
    if (!request.body.isEmpty())
        return FakeResponse::davError(
            415, QStringLiteral("UnsupportedMediaType"),
            QStringLiteral("The request body for the MKCOL request must be empty"));
    const ServerItem &folder = _tree.mkdir(path);
    FakeResponse response(201);
    if (!_context.bare)
        response.setHeader("TL-FileId", folder.id);
    return response;
}

FakeResponse WebDavResponder::remove(const FakeRequest &request, const QString &path)
{
    if (path.isEmpty())
        return forbidden(QStringLiteral("The root cannot be deleted"));
    const ServerItem *item = _tree.find(path);
    if (!item)
        return notFound(path);
    // The permission is asked of the item itself, not of its parent.
    if (!hasPermission(item, 'D'))
        return forbidden(QStringLiteral("No permission to delete %1").arg(path));
    if (lockedAgainst(request, path))
        return locked(path);
    _tree.remove(path);
    return FakeResponse(204);
}

FakeResponse WebDavResponder::moveOrCopy(const FakeRequest &request, const QString &path, bool move)
{
    if (path.isEmpty())
        return forbidden(QStringLiteral("The root cannot be moved"));
    const ServerItem *source = _tree.find(path);
    if (!source)
        return notFound(path);
    const QByteArray destinationHeader = request.header("Destination");
    if (destinationHeader.trimmed().isEmpty())
        return FakeResponse::davError(400, QStringLiteral("BadRequest"),
                                      QStringLiteral("The destination header was not supplied"));
    // Decoding and the root check are shared with the If header. A URL outside the root has no
    // place in this tree and gives 502.
    const auto destination = pathOfUrl(QString::fromUtf8(destinationHeader));
    if (!destination)
        return FakeResponse::davError(
            502, QStringLiteral("BadGateway"),
            QStringLiteral("The destination lies outside this files root"));
    const QString target = *destination;
    if (target.isEmpty() || target == path)
        return forbidden(QStringLiteral("Source and destination may not be the same"));
    // The slash matters: "a" may go to "ab", but not to "a/b". This holds for copies as well.
    if (target.startsWith(path + QLatin1Char('/')))
        return conflict(QStringLiteral("A folder cannot go into itself"));
    const ServerItem *targetParent = _tree.find(ServerTree::parentPath(target));
    if (!targetParent || !targetParent->isDirectory)
        return conflict(QStringLiteral("The destination's parent does not exist"));
    // Noted before the tree changes, because afterwards the target exists in any case and 201
    // could not be told from 204.
    const bool existed = _tree.exists(target);
    // Only F forbids replacing; a missing header or any other value allows it.
    if (existed && request.header("Overwrite").trimmed().toUpper() == "F")
        return preconditionFailed(QStringLiteral(
            "The destination node already exists, and the overwrite header is set to false"));

    const bool sameParent = ServerTree::parentPath(path) == ServerTree::parentPath(target);
    const char addLetter = source->isDirectory ? 'K' : 'C';
    // A rename within one folder needs N on the source and nothing on the folder. Going from
    // "x/a.txt" to "y/a.txt" needs V on the file and C on "y". A copy needs only the letter on the
    // parent, even inside the same folder.
    if (move && !hasPermission(source, sameParent ? 'N' : 'V'))
        return forbidden(QStringLiteral("No permission to move %1").arg(path));
    if ((!move || !sameParent) && !hasPermission(targetParent, addLetter))
        return forbidden(QStringLiteral("No permission to add to %1").arg(targetParent->path));
    // The source's lock matters only for a move, as a copy leaves the source as it is. An existing
    // target is about to be replaced, so its lock counts for both.
    if ((move && lockedAgainst(request, path)) || (existed && lockedAgainst(request, target)))
        return locked(move ? path : target);

    // All refusals lie above this line; from here on the tree has changed if the call succeeds.
    if (!(move ? _tree.move(path, target) : _tree.copy(path, target)))
        return conflict(QStringLiteral("The %1 failed").arg(QLatin1String(move ? "move" : "copy")));
    // Fetched anew by the target path, so the id and ETag sent are those of the item now found
    // there.
    const ServerItem *item = _tree.find(target);
    FakeResponse response(existed ? 204 : 201);
    if (_context.bare)
        return response;
    response.setHeader("TL-FileID", item->id);
    response.setHeader("ETag", quoted(item->etag));
    return response;
}

} // namespace FakeServer
