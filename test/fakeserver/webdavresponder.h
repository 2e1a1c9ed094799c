#pragma once

#include "davproperty.h"
#include "fakeresponse.h"
#include "servertree.h"

#include <QSet>

#include <optional>

namespace FakeServer {

// Where a user's WebDAV files root sits, and how the server words its listings.
struct DavContext
{
    QString hrefPrefix; // URL path of the files root, ending in "/"
    QString serverUrl; // the server's base URL, for links
    QString user; // the authenticated user id
    QString userDisplayName; // what locks the user takes name as their owner
    bool omitMissingProperties = false;
    // A server without the vendor extensions (see FakeServerHandler::setBareWebDav).
    bool bare = false;
};

// Answers the WebDAV verbs on one user's server tree.
class WebDavResponder
{
public:
    WebDavResponder(ServerTree &tree, const DavContext &context);

    // path is the decoded request path below the files root.
    FakeResponse respond(const FakeRequest &request, const QString &path);

    // The properties a PROPFIND body asks for: an empty list for "all"; nothing when the
    // body is not well-formed.
    static std::optional<DavPropertyList> parsePropfind(const QByteArray &body);

private:
    FakeResponse propfind(const FakeRequest &request, const QString &path);
    FakeResponse proppatch(const FakeRequest &request, const QString &path);
    FakeResponse get(const FakeRequest &request, const QString &path);
    FakeResponse put(const FakeRequest &request, const QString &path);
    FakeResponse mkcol(const FakeRequest &request, const QString &path);
    FakeResponse remove(const FakeRequest &request, const QString &path);
    FakeResponse moveOrCopy(const FakeRequest &request, const QString &path, bool move);

    // The failed precondition of If-Match, If-None-Match and If, if any; also collects the
    // lock tokens the request presents.
    std::optional<FakeResponse> checkConditions(const FakeRequest &request, const QString &path);
    // Whether a lock of someone else keeps the request from changing the item or anything
    // below it.
    bool lockedAgainst(const FakeRequest &request, const QString &path) const;
    // The path below the files root that a URL or URL path names; nothing when it lies
    // outside.
    std::optional<QString> pathOfUrl(const QString &url) const;

    static FakeResponse notFound(const QString &path);
    static FakeResponse forbidden(const QString &message);
    static FakeResponse locked(const QString &path);
    static bool hasPermission(const ServerItem *item, char letter);

    ServerTree &_tree;
    DavContext _context;
    QSet<QString> _presentedTokens;
};

} // namespace FakeServer
