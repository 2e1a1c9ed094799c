#pragma once

#include "fakeresponse.h"
#include "servertree.h"
#include "webdavresponder.h"

namespace FakeServer {

// The server's user-lock extension of WebDAV: LOCK and UNLOCK marked with "X-User-Lock: 1"
// take and give back a user's or a token lock on a file. Every answer about the lock (200,
// and the refusals 412 and 423) carries the lock as the file then has it, in the vendor
// properties, so that clients can record who holds it.
class LockResponder
{
public:
    // Seconds a new lock lasts unless renewed.
    static constexpr qint64 defaultTimeout = 1800;

    LockResponder(ServerTree &tree, const DavContext &context);

    // path is the decoded request path below the files root; the verb is LOCK or UNLOCK.
    FakeResponse respond(const FakeRequest &request, const QString &path);

    // The <d:prop> document of the item's lock state and ETag.
    static QByteArray lockDocument(const ServerItem &item);
    // Whether the lock is held and has not run out at the given time.
    static bool isHeld(const ServerLock &lock, qint64 now);

private:
    FakeResponse lock(const FakeRequest &request, ServerItem &item);
    FakeResponse unlock(ServerItem &item);
    FakeResponse lockAnswer(int status, const ServerItem &item) const;

    ServerTree &_tree;
    DavContext _context;
    qint64 _now;
};

} // namespace FakeServer
