/*
 * Answers LOCK and UNLOCK by changing the lock record inside the tree's item and sending that
 * record back as XML. respond() turns away requests it cannot serve and clears a lock that ran
 * out, then lock() or unlock() decides from the stored owner and type. Both count on that
 * clearing, since they look only at the locked flag and not at the time. Successes and the
 * refusals 412 and 423 go through lockAnswer(), so the body shows the state after the decision.
 */
#include "lockresponder.h"

#include "webdavnamespaces.h"

#include <QDateTime>
#include <QUuid>
#include <QXmlStreamWriter>

namespace FakeServer {

namespace {

// Reduces an ETag from a header to the bare form in which item.etag is compared: W/"abc" and "abc"
// both become abc, while * stays as it is. The W/ has to go first, or the quote test would fail on
// it.
QByteArray bareEtag(QByteArray etag)
{
    etag = etag.trimmed();
    if (etag.startsWith("W/"))
        etag = etag.mid(2);
    if (etag.size() >= 2 && etag.startsWith('"') && etag.endsWith('"'))
        etag = etag.mid(1, etag.size() - 2);
    return etag;
}

} // namespace

// The clock is read once, so the expiry test and the time of a new lock agree within a request. An
// object kept for longer would go on judging locks by its construction time.
LockResponder::LockResponder(ServerTree &tree, const DavContext &context)
    : _tree(tree)
    , _context(context)
    , _now(QDateTime::currentSecsSinceEpoch())
{ }

// A timeout of zero or less never runs out. Otherwise the end is exclusive: a lock taken at 1000
// for 1800 seconds is held at 2799 and gone at 2800.
bool LockResponder::isHeld(const ServerLock &lock, qint64 now)
{
    return lock.locked && (lock.timeout <= 0 || lock.time + lock.timeout > now);
}

QByteArray LockResponder::lockDocument(const ServerItem &item)
{
    const QString dav = QLatin1String(ZAV::WebDav::davNamespace);
    const QString hx = QLatin1String(ZAV::WebDav::hxNamespace);
    const ServerLock &lock = item.lock;
    // Without a lock the numeric properties are written empty, so that a reader can tell them from
    // a real zero.
    auto number
        = [&lock](qint64 value) { return lock.locked ? QString::number(value) : QString(); };

    QByteArray body;
    QXmlStreamWriter writer(&body);
    writer.writeStartDocument();
    writer.writeNamespace(dav, QStringLiteral("d"));
    writer.writeNamespace(hx, QStringLiteral("hx"));
    writer.writeStartElement(dav, QStringLiteral("prop"));
    writer.writeTextElement(hx, QStringLiteral("lock"), QLatin1String(lock.locked ? "1" : "0"));
    writer.writeTextElement(hx, QStringLiteral("lock-owner-type"), number(lock.ownerType));
    writer.writeTextElement(hx, QStringLiteral("lock-owner"), lock.owner);
    writer.writeTextElement(hx, QStringLiteral("lock-owner-displayname"), lock.ownerDisplayName);
    writer.writeTextElement(hx, QStringLiteral("lock-owner-editor"), lock.editor);
    writer.writeTextElement(hx, QStringLiteral("lock-time"), number(lock.time));
    writer.writeTextElement(hx, QStringLiteral("lock-timeout"), number(lock.timeout));
    writer.writeTextElement(hx, QStringLiteral("lock-token"), lock.token);
    writer.writeTextElement(dav, QStringLiteral("getetag"),
                            QLatin1Char('"') + QString::fromLatin1(item.etag) + QLatin1Char('"'));
    writer.writeEndElement();
    writer.writeEndDocument();
    return body;
}

FakeResponse LockResponder::lockAnswer(int status, const ServerItem &item) const
{
    return FakeResponse(status, lockDocument(item), "application/xml; charset=utf-8");
}

FakeResponse LockResponder::respond(const FakeRequest &request, const QString &path)
{
    if (request.header("X-User-Lock").trimmed() != "1")
        return FakeResponse::davError(
            501, QStringLiteral("NotImplemented"),
            QStringLiteral("Only user locks (X-User-Lock: 1) are supported"));
    ServerItem *item = _tree.find(path);
    if (!item)
        return FakeResponse::davError(
            404, QStringLiteral("NotFound"),
            QStringLiteral("File with name %1 could not be located").arg(path));
    if (item->isDirectory)
        return FakeResponse::davError(403, QStringLiteral("Forbidden"),
                                      QStringLiteral("Folders cannot be locked"));
    // A lock that ran out is gone, whoever asks.
    if (item->lock.locked && !isHeld(item->lock, _now))
        item->lock = ServerLock();
    return request.verb == "LOCK" ? lock(request, *item) : unlock(*item);
}

FakeResponse LockResponder::lock(const FakeRequest &request, ServerItem &item)
{
    const QByteArray ifMatch = request.header("If-Match");
    // Only a non-null value sets a condition, and one matching entry of the comma-separated list
    // is enough. This comes before the type, permission and holder checks, so a stale ETag gets
    // 412 even on a file that someone else has locked.
    if (!ifMatch.isNull()) {
        bool matched = false;
        for (const auto &candidate : ifMatch.split(',')) {
            const QByteArray etag = bareEtag(candidate);
            matched = matched || etag == "*" || etag == item.etag;
        }
        if (!matched)
            return lockAnswer(412, item);
    }

    int ownerType = ServerLock::UserLock;
    if (request.hasHeader("X-User-Lock-Type")) {
        bool ok = false;
        ownerType = request.header("X-User-Lock-Type").trimmed().toInt(&ok);
        if (!ok || (ownerType != ServerLock::UserLock && ownerType != ServerLock::TokenLock))
            return FakeResponse::davError(400, QStringLiteral("BadRequest"),
                                          QStringLiteral("Unknown lock type"));
    }
    if (!item.permissions.contains(QLatin1Char('W')))
        return FakeResponse::davError(403, QStringLiteral("Forbidden"),
                                      QStringLiteral("No permission to lock %1").arg(item.path));

    ServerLock &lock = item.lock;
    if (lock.locked) {
        // The holder may take its own lock again, which renews it; anyone else is refused.
        if (lock.owner != _context.user || lock.ownerType != ownerType)
            return lockAnswer(423, item);
        // Renewing moves only the start time. The token stays the same, so one that the client
        // stored earlier still matches.
        lock.time = _now;
        return lockAnswer(200, item);
    }
    lock.locked = true;
    lock.ownerType = ownerType;
    lock.owner = _context.user;
    lock.ownerDisplayName = _context.userDisplayName;
    lock.editor.clear();
    lock.time = _now;
    lock.timeout = defaultTimeout;
    lock.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return lockAnswer(200, item);
}

FakeResponse LockResponder::unlock(ServerItem &item)
{
    ServerLock &lock = item.lock;
    // A lock that ran out ends here too, since respond() has already cleared it.
    if (!lock.locked)
        return lockAnswer(412, item);
    // Application locks belong to the application, also when it works for this user.
    if (lock.owner != _context.user || lock.ownerType == ServerLock::AppLock)
        return lockAnswer(423, item);
    lock = ServerLock();
    return lockAnswer(200, item);
}

} // namespace FakeServer
