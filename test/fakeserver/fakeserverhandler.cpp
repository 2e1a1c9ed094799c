/*
 * Answers the requests sent to the test server and keeps its state: users, app passwords, a file
 * tree per user id, routes, injected faults and the request log. handle() works out the path below
 * the base path, has answer() produce the response and finalize() complete its headers, then logs
 * the request. answer() lets a hook or a fault step in before route(), which tries added routes
 * first and the built-in endpoints after them. authenticate() sets request.user, which ocs() and
 * webDav() read, so it has to run before them.
 */
#include "fakeserverhandler.h"

#include "chunkplacements.h"

#include "ocsenvelope.h"
#include "webdavresponder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace FakeServer {

namespace {

// Goes down into a key where both sides hold an object; otherwise the overlay's value replaces the
// base's. {"a": {"x": 1}} under {"a": {"y": 2}} keeps both x and y, while an array in the overlay
// replaces the whole array. The base is a copy, so the caller's object stays as it was.
QJsonObject merged(QJsonObject base, const QJsonObject &overlay)
{
    for (auto it = overlay.constBegin(); it != overlay.constEnd(); ++it) {
        const QJsonValue current = base.value(it.key());
        if (current.isObject() && it.value().isObject())
            base.insert(it.key(), merged(current.toObject(), it.value().toObject()));
        else
            base.insert(it.key(), it.value());
    }
    return base;
}

// A fault for requests of the verb on exactly this path, every time.
FaultInjection faultOn(const QByteArray &verb, const QString &path)
{
    FaultInjection injection;
    injection.verb = verb;
    injection.path = FaultInjection::exactPath(path);
    return injection;
}

// Serves both for paths outside the base path and for paths that nothing in route() answers.
FakeResponse notFoundPage()
{
    return FakeResponse(404, "<!DOCTYPE html>\n<html><body><h1>Not Found</h1></body></html>\n",
                        "text/html; charset=utf-8");
}

} // namespace

FakeServerHandler::FakeServerHandler(const QString &login, const QString &password)
    : _challenge("Basic realm=\"Tavrel test server\", charset=\"UTF-8\"")
{
    addUser(login, password);
    _capabilities = defaultCapabilities();
    _status = QJsonObject{
        {QStringLiteral("installed"), true},
        {QStringLiteral("maintenance"), false},
        {QStringLiteral("needsDbUpgrade"), false},
        {QStringLiteral("edition"), QString()},
        {QStringLiteral("productname"), QStringLiteral("Tavrel Test Server")},
        {QStringLiteral("extendedSupport"), false},
    };
    // Has to follow the assignment of _status: it inserts the version keys into that object, and
    // assigning the object afterwards would drop them.
    setServerVersion(QStringLiteral("30.0.0"));
}

QJsonObject FakeServerHandler::defaultCapabilities()
{
    // Only what the server implements: no chunked or bulk uploads or sharing yet, and end-to-
    // end encryption only when a test merges in E2eeService::capabilities.
    return QJsonObject{
        {QStringLiteral("core"), QJsonObject{{QStringLiteral("pollinterval"), 60}}},
        {QStringLiteral("files"),
         QJsonObject{{QStringLiteral("blacklisted_files"), QJsonArray{QStringLiteral(".htaccess")}},
                     {QStringLiteral("locking"), QStringLiteral("1.0")},
                     {QStringLiteral("api-feature-lock-type"), QStringLiteral("1.0")}}},
        {QStringLiteral("user_status"),
         QJsonObject{{QStringLiteral("enabled"), true},
                     {QStringLiteral("restore"), true},
                     {QStringLiteral("supports_emoji"), true}}},
        {QStringLiteral("checksums"),
         QJsonObject{{QStringLiteral("supportedTypes"), QJsonArray{QStringLiteral("SHA1")}},
                     {QStringLiteral("preferredUploadType"), QStringLiteral("SHA1")}}},
        {QStringLiteral("files_sharing"), QJsonObject{{QStringLiteral("api_enabled"), false}}},
    };
}

void FakeServerHandler::mergeCapabilities(const QJsonObject &capabilities)
{
    // Merges add up over several calls: a later one builds on the earlier result and can replace a
    // value but not take a key away.
    _capabilities = merged(_capabilities, capabilities);
}

void FakeServerHandler::setServerVersion(const QString &version)
{
    // The version is held in two places, since the capabilities answer reads _version and the
    // status document reads _status. Both have to change together.
    _version = version;
    _status.insert(QStringLiteral("version"), version);
    _status.insert(QStringLiteral("versionstring"), version);
}

void FakeServerHandler::setBasePath(const QString &path)
{
    // "cloud", "/cloud" and "/cloud/" all become "/cloud", and "/" becomes the empty path. The
    // base path thus never ends in a slash and can be put directly before a path that starts with
    // one.
    _basePath = path;
    while (_basePath.endsWith(QLatin1Char('/')))
        _basePath.chop(1);
    if (!_basePath.isEmpty() && !_basePath.startsWith(QLatin1Char('/')))
        _basePath.prepend(QLatin1Char('/'));
}

void FakeServerHandler::addUser(const QString &login, const QString &password, const QString &id,
                                const QString &displayName)
{
    // Adding a login that exists replaces its entry instead of making a second one.
    removeUser(login);
    const QString userId = id.isEmpty() ? login : id;
    _users.append({login, password, userId, displayName.isEmpty() ? userId : displayName});
    // try_emplace() leaves an existing tree alone, so a user added again under the same id finds
    // the files from before.
    _trees.try_emplace(userId);
}

void FakeServerHandler::removeUser(const QString &login)
{
    // Takes away the login entry but not the tree stored under the user's id.
    _users.removeIf([&login](const User &user) { return user.login == login; });
}

QString FakeServerHandler::defaultUser() const
{
    // This is the earliest added user still present. Adding the first user's login again moves it
    // to the end of the list and so can make another user the default.
    return _users.isEmpty() ? QString() : _users.first().id;
}

// The pointer leads into _users and must not be kept across addUser() or removeUser(), which
// change that list. Null means that no user has the id.
const FakeServerHandler::User *FakeServerHandler::userById(const QString &id) const
{
    for (const auto &user : _users) {
        if (user.id == id)
            return &user;
    }
    return nullptr;
}

ServerTree &FakeServerHandler::tree(const QString &userId)
{
    // An empty id stands for the default user. A tree is made at first use, so asking for an id
    // that has none gives a new tree, not a failure.
    return _trees.try_emplace(userId.isEmpty() ? defaultUser() : userId).first->second;
}

QString FakeServerHandler::davPath(const QString &relativePath, const QString &userId) const
{
    // Leading slashes go, so that "a.txt" and "/a.txt" name the same file. The result is a decoded
    // path: a caller building a URL from it has to leave the encoding to QUrl or do it itself.
    QString relative = relativePath;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return _basePath + QLatin1String(davFilesRoot) + (userId.isEmpty() ? defaultUser() : userId)
        + QLatin1Char('/') + relative;
}

void FakeServerHandler::setBodyPlacer(const BodyPlacer &placer)
{
    QMutexLocker locker(&_bodyPlacerMutex);
    _bodyPlacer = placer;
}

std::shared_ptr<ChunkRegion> FakeServerHandler::placeBody(const FakeRequest &head,
                                                          qint64 length) const
{
    // The lock is held while the placer runs, so replacing the placer from another thread waits
    // until a call under way has returned. A null result means that no region was given for the
    // body.
    QMutexLocker locker(&_bodyPlacerMutex);
    return _bodyPlacer ? _bodyPlacer(head, length) : nullptr;
}

int FakeServerHandler::addRoute(const QByteArray &verb, const QRegularExpression &path,
                                const RouteHandler &route, bool authenticated)
{
    // Routes are kept in the order they were added, and route() takes the first that fits, so an
    // earlier route wins over a later one for the same path. Ids count upwards and are not handed
    // out again, so an old id cannot remove a newer route.
    _routes.append({verb, path, route, authenticated, ++_lastRouteId});
    return _lastRouteId;
}

void FakeServerHandler::removeRoute(int routeId)
{
    _routes.removeIf([routeId](const Route &route) { return route.id == routeId; });
}

int FakeServerHandler::inject(const FaultInjection &injection)
{
    _injections.insert_or_assign(++_lastInjectionId, Injection{injection});
    return _lastInjectionId;
}

int FakeServerHandler::injectError(const QByteArray &verb, const QString &path, int status,
                                   const QByteArray &body, const HeaderList &headers)
{
    FaultInjection injection = faultOn(verb, path);
    FakeResponse response(status, body);
    // Going through setHeader() means that a name listed twice ends up with its last value.
    for (const auto &header : headers)
        response.setHeader(header.first, header.second);
    injection.response = response;
    return inject(injection);
}

int FakeServerHandler::injectDelay(const QByteArray &verb, const QString &path, int delayMs)
{
    // No response is set here, so the regular answer is still worked out and merely leaves later.
    FaultInjection injection = faultOn(verb, path);
    injection.delayMs = delayMs;
    return inject(injection);
}

int FakeServerHandler::injectDrop(const QByteArray &verb, const QString &path,
                                  FakeResponse::Drop drop, qint64 afterBytes)
{
    // As with a delay, the request is still carried out before the connection ends. A client can
    // thus see a failure for a change the server has made, which is what a retry has to cope with.
    FaultInjection injection = faultOn(verb, path);
    injection.drop = drop;
    injection.dropAfterBytes = afterBytes;
    return inject(injection);
}

int FakeServerHandler::injectRedirect(const QByteArray &verb, const QString &path, int status,
                                      const QByteArray &location)
{
    FaultInjection injection = faultOn(verb, path);
    injection.response = FakeResponse::redirect(status, location);
    return inject(injection);
}

int FakeServerHandler::injectTrickle(const QByteArray &verb, const QString &path, int intervalMs,
                                     qint64 bytes, qint64 announcedLength)
{
    FaultInjection injection = faultOn(verb, path);
    injection.trickleIntervalMs = intervalMs;
    injection.trickleBytes = bytes;
    // A length of 0 or more replaces Content-Length in answer(), whatever the body's size; a
    // negative one leaves the header to finalize().
    injection.announcedLength = announcedLength;
    return inject(injection);
}

int FakeServerHandler::firedCount(int injectionId) const
{
    const auto it = _injections.find(injectionId);
    // The count is part of the injection's entry, so it reads 0 once the injection has been
    // removed, as for an id that was never given out.
    return it == _injections.end() ? 0 : it->second.fired;
}

void FakeServerHandler::removeInjection(int injectionId)
{
    _injections.erase(injectionId);
}

void FakeServerHandler::clearInjections()
{
    _injections.clear();
}

QList<LoggedRequest> FakeServerHandler::requests(const QByteArray &verb, const QString &path) const
{
    QList<LoggedRequest> result;
    for (const auto &entry : _log) {
        // An empty verb or path matches every entry. The path compared is the full decoded one
        // including the base path, not the server path, so results of davPath() can be passed as
        // they are.
        if ((verb.isEmpty() || entry.verb == verb) && (path.isEmpty() || entry.path == path))
            result.append(entry);
    }
    return result;
}

FakeResponse FakeServerHandler::handle(const FakeRequest &incoming)
{
    FakeRequest request = incoming;
    // Whatever user the caller filled in is dropped, so that the name can come from authenticate()
    // further down.
    request.user.clear();
    const QString path = request.path();
    // With the base path "/cloud", "/cloud" becomes "/" and "/cloud/status.php" becomes
    // "/status.php". "/cloudy" fits neither test, because the prefix is compared with its slash;
    // its server path stays empty and route() answers with the 404 page.
    if (_basePath.isEmpty())
        request.serverPath = path.isEmpty() ? QStringLiteral("/") : path;
    else if (path == _basePath || path.startsWith(_basePath + QLatin1Char('/')))
        request.serverPath
            = path.size() == _basePath.size() ? QStringLiteral("/") : path.mid(_basePath.size());
    else
        request.serverPath.clear();

    FakeResponse response = answer(request);
    finalize(request, response);
    // Logging comes last so that the entry carries the final status. A hook or fault callback that
    // calls requests() therefore does not find the request it is being called for.
    if (_requestLogEnabled)
        _log.append({request.verb, request.url, path, request.headers, request.body,
                     response.status, request.discardedBodySize});
    return response;
}

FakeResponse FakeServerHandler::answer(FakeRequest &request)
{
    // An answer from the hook ends the matter before the faults are looked at, so such a request
    // does not count towards their skip or times. finalize() still completes it.
    if (_hook) {
        if (auto hooked = _hook(request))
            return *hooked;
    }

    int delayMs = 0;
    int delayTurns = 0;
    auto drop = FakeResponse::Drop::None;
    qint64 dropAfterBytes = 0;
    int trickleIntervalMs = 0;
    qint64 trickleBytes = 1;
    qint64 announcedLength = -1;
    std::optional<FakeResponse> injected;
    bool injectedAfterWork = false;
    QList<std::function<void(const FakeRequest &)>> firedBefore;
    QList<std::function<void(const FakeRequest &)>> firedAfter;
    // The loop only gathers what the matching faults ask for; their callbacks run after it, from
    // copies. A callback may therefore add or remove injections without upsetting the iteration.
    for (auto &entry : _injections) {
        Injection &injection = entry.second;
        const FaultInjection &fault = injection.fault;
        if (!fault.matches(request))
            continue;
        // With skip 2 and times 1, the first two matching requests pass, the third has seen at 3
        // and fires, and the fourth stops at the next check because fired is already 1. A negative
        // times sets no limit.
        if (++injection.seen <= fault.skip)
            continue;
        if (fault.times >= 0 && injection.fired >= fault.times)
            continue;
        ++injection.fired;
        // Several faults can fire on one request. The longest delay counts, a later drop, trickle
        // or announced length replaces an earlier one, but for the response the first fault to
        // bring one wins.
        delayMs = qMax(delayMs, fault.delayMs);
        delayTurns = qMax(delayTurns, fault.delayTurns);
        if (fault.drop != FakeResponse::Drop::None) {
            drop = fault.drop;
            dropAfterBytes = fault.dropAfterBytes;
        }
        if (fault.trickleIntervalMs > 0) {
            trickleIntervalMs = fault.trickleIntervalMs;
            // At least one byte per piece, so that a trickled body gets to its end.
            trickleBytes = qMax<qint64>(1, fault.trickleBytes);
        }
        if (fault.announcedLength >= 0)
            announcedLength = fault.announcedLength;
        if (!injected && fault.response) {
            injected = fault.response;
            injectedAfterWork = fault.afterWork;
        }
        if (fault.onFire)
            (fault.afterWork ? firedAfter : firedBefore).append(fault.onFire);
    }

    for (const auto &onFire : std::as_const(firedBefore))
        onFire(request);
    FakeResponse response;
    // Without afterWork the injected response takes the place of route(), so the request changes
    // nothing and is not authenticated. With it, route() does its work first and just its answer
    // is replaced, as when a server completes a change but reports an error.
    if (injected && !injectedAfterWork) {
        response = *injected;
    } else {
        response = route(request);
        if (injected)
            response = *injected;
    }
    for (const auto &onFire : std::as_const(firedAfter))
        onFire(request);
    // A delay already in the response, for example from a route handler, stays if it is the longer
    // one.
    response.delayMs = qMax(response.delayMs, delayMs);
    response.delayTurns = qMax(response.delayTurns, delayTurns);
    if (drop != FakeResponse::Drop::None) {
        response.drop = drop;
        response.dropAfterBytes = dropAfterBytes;
    }
    if (trickleIntervalMs > 0) {
        response.trickleIntervalMs = trickleIntervalMs;
        response.trickleBytes = trickleBytes;
    }
    // Set before finalize() runs, which keeps an existing Content-Length. The header can therefore
    // announce 1000 bytes over a body of 10.
    if (announcedLength >= 0)
        response.setHeader("Content-Length", QByteArray::number(announcedLength));
    return response;
}

FakeResponse FakeServerHandler::route(FakeRequest &request)
{
    const QString &path = request.serverPath;
    if (path.isEmpty())
        return notFoundPage();

    // Added routes come before the built-in endpoints, so a test can replace one of those. The
    // expression is searched for within the path, so it needs its own anchors to match the whole
    // of it. An empty verb fits any request.
    for (const auto &route : _routes) {
        if ((!route.verb.isEmpty() && route.verb != request.verb)
            || !route.path.match(path).hasMatch())
            continue;
        if (route.authenticated) {
            if (auto refused = authenticate(request))
                return *refused;
        }
        return route.handler(request);
    }

    // The login flow and the remote wipe are asked without authenticate(): a client starting the
    // flow has no login yet, and checkLogin() refuses a token marked for wiping. They check logins
    // and tokens through these callbacks instead.
    const auto loginMatches = [this](const QString &login, const QString &password) {
        return checkLogin(login, password) != nullptr;
    };
    const auto newAppPassword = [this](const QString &login) { return addAppPassword(login); };
    if (auto answer
        = _loginFlow.respond(request, QUrl(serverUrl(request)), loginMatches, newAppPassword))
        return *answer;
    const auto tokenKnown = [this](const QString &token) { return isAppPassword(token); };
    if (auto answer = _remoteWipe.respond(request, tokenKnown)) {
        // The report of a finished wipe ends the device's login.
        if (request.serverPath.endsWith(QLatin1String("/success")) && answer->status == 200)
            revokeAppPassword(QUrlQuery(QString::fromLatin1(request.body))
                                  .queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded));
        return *answer;
    }

    if (path == QLatin1String("/status.php"))
        return statusDocument();
    if (path == QLatin1String("/index.php/204"))
        return FakeResponse(204);
    if (path == QLatin1String("/")) {
        if (_rootRequiresAuthentication) {
            if (auto refused = authenticate(request))
                return *refused;
        }
        return FakeResponse(
            200, "<!DOCTYPE html>\n<html><body><h1>Tavrel test server</h1></body></html>\n",
            "text/html; charset=utf-8");
    }
    if (OcsEnvelope::apiVersion(path)) {
        if (auto refused = authenticate(request))
            return *refused;
        return ocs(request);
    }
    if (auto icon = HovercardService::respondIcon(path))
        return *icon;
    if (auto icon = PreviewService::respondFileTypeIcon(path))
        return *icon;
    if (path == QLatin1String(PreviewService::previewPath)) {
        if (auto refused = authenticate(request))
            return *refused;
        return _previews.respond(request);
    }
    if (path == QLatin1String(GroupFolderService::path)) {
        if (auto refused = authenticate(request))
            return *refused;
        return *_groupFolders.respond(request);
    }
    if (path.startsWith(QLatin1String("/remote.php/dav/avatars/"))
        || path.startsWith(QLatin1String("/index.php/avatar/"))) {
        if (auto refused = authenticate(request))
            return *refused;
        const auto exists = [this](const QString &userId) { return userById(userId) != nullptr; };
        // An avatar request that the service does not answer goes on to the checks below.
        if (auto avatar = _avatars.respond(request, exists))
            return *avatar;
    }
    if (path.startsWith(QLatin1String(davFilesRoot))) {
        if (auto refused = authenticate(request))
            return *refused;
        return webDav(request);
    }
    return notFoundPage();
}

// Returns nothing on success, with request.user set to the user's id, which can differ from the
// login. Otherwise it returns the finished 401 answer, which callers pass on at once.
std::optional<FakeResponse> FakeServerHandler::authenticate(FakeRequest &request) const
{
    const QByteArray authorization = request.header("Authorization").trimmed();
    const auto space = authorization.indexOf(' ');
    if (space > 0 && authorization.left(space).compare("basic", Qt::CaseInsensitive) == 0) {
        const QByteArray credentials
            = QByteArray::fromBase64(authorization.mid(space + 1).trimmed());
        // The first colon separates the two, so a password may contain more of them: "ann:a:b" is
        // the login "ann" with the password "a:b". Credentials without a colon are refused.
        const auto colon = credentials.indexOf(':');
        if (colon >= 0) {
            const QString login = QString::fromUtf8(credentials.left(colon));
            const QString password = QString::fromUtf8(credentials.mid(colon + 1));
            if (const User *user = checkLogin(login, password)) {
                request.user = user->id;
                return std::nullopt;
            }
        }
    }
    return unauthorized(request);
}

const FakeServerHandler::User *FakeServerHandler::checkLogin(const QString &login,
                                                             const QString &password) const
{
    // Accepts the user's own password or an app password issued for this very login; one issued
    // for another login does not fit. Since the login has to be in _users first, removing a user
    // also stops its app passwords from working.
    for (const auto &user : _users) {
        if (user.login != login)
            continue;
        if (user.password == password)
            return &user;
        // A wiped device's login is refused everywhere.
        if (_appPasswords.value(appPasswordDigest(password)) == login
            && !_remoteWipe.isMarked(password))
            return &user;
    }
    return nullptr;
}

QString FakeServerHandler::addAppPassword(const QString &login, const QString &appPassword)
{
    QString password = appPassword;
    if (password.isEmpty()) {
        // 36 random bytes are nine 32-bit words, which is the count fillRange() takes, and encode
        // to 48 characters without padding. The URL alphabet avoids "+" and "/", so the password
        // can stand in a URL or form unescaped.
        QByteArray random(36, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()),
                                              random.size() / 4);
        password = QString::fromLatin1(
            random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }
    // The map holds the digest and not the password, so the caller has to keep the returned text.
    // Adding the same password again assigns it to the new login.
    _appPasswords.insert(appPasswordDigest(password), login);
    return password;
}

QByteArray FakeServerHandler::appPasswordDigest(const QString &appPassword)
{
    // Storing and looking up both go through this digest; a change to it must reach both sides, or
    // no app password would be found.
    return QCryptographicHash::hash(appPassword.toUtf8(), QCryptographicHash::Sha256).toHex();
}

FakeResponse FakeServerHandler::deleteAppPassword(const FakeRequest &request)
{
    // ocs() is reached after authenticate() has accepted this same header, so the space and the
    // colon are known to be there. The password revoked is the one the request itself signed in
    // with.
    const QByteArray authorization = request.header("Authorization").trimmed();
    const QByteArray credentials
        = QByteArray::fromBase64(authorization.mid(authorization.indexOf(' ') + 1));
    const QString password = QString::fromUtf8(credentials.mid(credentials.indexOf(':') + 1));
    // Only an app password can be revoked this way, not the user's own.
    if (!isAppPassword(password))
        return OcsEnvelope::reply(request, QJsonArray(), 403,
                                  QStringLiteral("Password confirmation is required"), 403);
    revokeAppPassword(password);
    return OcsEnvelope::reply(request, QJsonArray());
}

FakeResponse FakeServerHandler::unauthorized(const FakeRequest &request) const
{
    FakeResponse response;
    // The form of the body follows the path, so that each kind of client can parse the refusal: an
    // OCS envelope, a WebDAV error document or plain text.
    if (OcsEnvelope::apiVersion(request.serverPath)) {
        response = OcsEnvelope::reply(request, QJsonArray(), 997,
                                      QStringLiteral("Current user is not logged in"), 401);
    } else if (request.serverPath.startsWith(QLatin1String("/remote.php/"))) {
        response = FakeResponse::davError(401, QStringLiteral("NotAuthenticated"),
                                          QStringLiteral("Username or password was incorrect"));
    } else {
        response = FakeResponse(401, "Unauthorized\n", "text/plain; charset=utf-8");
    }
    // An empty challenge leaves the header out, which gives a 401 that does not say how to log in.
    if (!_challenge.isEmpty())
        response.setHeader("WWW-Authenticate", _challenge);
    return response;
}

FakeResponse FakeServerHandler::statusDocument() const
{
    return FakeResponse(200, QJsonDocument(_status).toJson(QJsonDocument::Compact),
                        "application/json; charset=utf-8");
}

FakeResponse FakeServerHandler::ocs(const FakeRequest &request)
{
    // A missing header reads as an empty value and so fails the comparison too.
    if (_ocsApiRequestRequired
        && request.header("OCS-APIREQUEST").trimmed().compare("true", Qt::CaseInsensitive) != 0) {
        return OcsEnvelope::reply(request, QJsonArray(), 997,
                                  QStringLiteral("OCS-APIREQUEST header missing"), 412);
    }
    // "/ocs/v1.php" and "/ocs/v2.php" have the same length.
    const QString endpoint = request.serverPath.mid(int(qstrlen("/ocs/v1.php")));
    if (request.verb == "GET" && endpoint == QLatin1String("/cloud/capabilities")) {
        // value() gives an empty string for a part that is not there, and toInt() turns that into
        // 0: "30.1" is reported as major 30, minor 1, micro 0.
        const QStringList parts = _version.split(QLatin1Char('.'));
        const QJsonObject version{
            {QStringLiteral("major"), parts.value(0).toInt()},
            {QStringLiteral("minor"), parts.value(1).toInt()},
            {QStringLiteral("micro"), parts.value(2).toInt()},
            {QStringLiteral("string"), _version},
            {QStringLiteral("edition"), QString()},
            {QStringLiteral("extendedSupport"), false},
        };
        return OcsEnvelope::reply(request,
                                  QJsonObject{{QStringLiteral("version"), version},
                                              {QStringLiteral("capabilities"), _capabilities}});
    }
    if (request.verb == "GET" && endpoint == QLatin1String("/cloud/user")) {
        const User *user = userById(request.user);
        return OcsEnvelope::reply(
            request,
            QJsonObject{
                {QStringLiteral("id"), request.user},
                {QStringLiteral("display-name"), user ? user->displayName : request.user},
                {QStringLiteral("email"), QJsonValue()},
                {QStringLiteral("enabled"), true},
            });
    }
    // What follows exists under version 2 alone; under version 1 it ends in the 404 at the bottom.
    // The services are asked in turn and the first to return an answer ends the search.
    if (OcsEnvelope::apiVersion(request.serverPath) == 2) {
        if (request.verb == "DELETE" && endpoint == QLatin1String("/core/apppassword"))
            return deleteAppPassword(request);
        if (auto answer = _accountApps.respond(request, endpoint, serverUrl(request)))
            return *answer;
        if (auto answer = _activities.respond(request, endpoint))
            return *answer;
        if (auto answer = _fileActivities.respond(request, endpoint))
            return *answer;
        if (auto answer = _notifications.respond(request, endpoint))
            return *answer;
        if (auto answer = _editLocally.respond(request, endpoint))
            return *answer;
        if (auto answer = _userStatus.respond(request, endpoint))
            return *answer;
        if (auto answer = _search.respond(request, endpoint))
            return *answer;
        if (auto answer = _chat.respond(request, endpoint))
            return *answer;
        // The return type has to be spelled out: without it the lambda would return the tree by
        // value, and changes a service makes would not reach the stored one.
        const auto files = [this](const QString &userId) -> ServerTree & { return tree(userId); };
        if (auto answer = _e2ee.respond(request, endpoint, files))
            return *answer;
        const auto displayName = [this](const QString &userId) -> std::optional<QString> {
            const User *user = userById(userId);
            return user ? std::optional<QString>(user->displayName) : std::nullopt;
        };
        if (auto answer = _hovercards.respond(request, endpoint, serverUrl(request), displayName))
            return *answer;
        // Unlike displayName above, which reports an unknown user as no value, this falls back to
        // the id, so there is always a name to show.
        const auto shownName = [this](const QString &userId) {
            const User *user = userById(userId);
            return user ? user->displayName : userId;
        };
        if (auto answer = _sharing.respond(request, endpoint, serverUrl(request), files, shownName))
            return *answer;
    }
    return OcsEnvelope::reply(request, QJsonArray(), 998,
                              QStringLiteral("The requested endpoint does not exist"), 404);
}

QString FakeServerHandler::serverUrl(const FakeRequest &request) const
{
    // Scheme, host and port stay as the client addressed them, so that URLs built on the result
    // lead back the same way. It has no trailing slash, even with an empty base path, so what is
    // appended has to bring its own.
    QUrl url = request.url;
    url.setUserInfo(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    url.setPath(_basePath);
    return url.toString();
}

FakeResponse FakeServerHandler::webDav(const FakeRequest &request)
{
    // "ann/docs/a.txt" splits into the user "ann" and the path "docs/a.txt"; "ann" alone gives the
    // empty path, the root of the tree.
    const QString below = request.serverPath.mid(int(qstrlen(davFilesRoot)));
    const auto slash = below.indexOf(QLatin1Char('/'));
    const QString userId = slash < 0 ? below : below.left(slash);
    // A user reaches just the tree of their own id. Another user's is answered as not found,
    // whether or not that user exists.
    if (userId != request.user) {
        return FakeResponse::davError(404, QStringLiteral("NotFound"),
                                      QStringLiteral("No files root %1 for this user").arg(userId));
    }
    DavContext context;
    context.hrefPrefix = _basePath + QLatin1String(davFilesRoot) + userId + QLatin1Char('/');
    context.serverUrl = serverUrl(request);
    context.user = userId;
    if (const User *user = userById(userId))
        context.userDisplayName = user->displayName;
    context.omitMissingProperties = _missingPropertiesOmitted;
    context.bare = _bareWebDav;
    const QString path = slash < 0 ? QString() : below.mid(slash + 1);
    // Runs before the responder, so that a refused write leaves the tree as it was.
    if (auto refused = refuseUnlockedEncryptedWrite(request, tree(userId), context, path))
        return *refused;
    WebDavResponder responder(tree(userId), context);
    return responder.respond(request, path);
}

std::optional<FakeResponse>
FakeServerHandler::refuseUnlockedEncryptedWrite(const FakeRequest &request, const ServerTree &files,
                                                const DavContext &context, const QString &path)
{
    static const QList<QByteArray> writes = {"PUT", "MKCOL", "DELETE", "MOVE", "COPY", "PROPPATCH"};
    if (!writes.contains(request.verb))
        return std::nullopt;
    // Collects the paths a write touches: the request's own and, when a Destination header is
    // given, its target. The target is decoded before it is compared with the prefix, which is
    // itself decoded, so "b%20c" below the prefix is added as "b c". A target outside this user's
    // files is left out.
    QStringList written{ServerTree::normalizedPath(path)};
    const QByteArray destination = request.header("Destination").trimmed();
    if (!destination.isEmpty()) {
        const QString target
            = QUrl::fromEncoded(destination, QUrl::TolerantMode).path(QUrl::FullyDecoded);
        if (target.startsWith(context.hrefPrefix))
            written.append(ServerTree::normalizedPath(target.mid(context.hrefPrefix.size())));
    }
    return _e2ee.refuseUnlockedWrite(request, files, written);
}

void FakeServerHandler::finalize(const FakeRequest &request, FakeResponse &response) const
{
    // A Date the response already has is kept, so a route or fault can send a time of its own.
    if (!response.hasHeader("Date"))
        response.setHeader("Date", FakeResponse::httpDate(QDateTime::currentSecsSinceEpoch()));
    // A status without a body loses both body and length here, even a length announced by a fault.
    // For the others, the length has to be taken before a HEAD answer's body is cleared below, or
    // it would read 0.
    if (!response.statusHasBody()) {
        response.removeHeader("Content-Length");
        response.body.clear();
    } else if (!response.hasHeader("Content-Length")) {
        response.setHeader("Content-Length", QByteArray::number(response.body.size()));
    }
    // HEAD answers announce the length of what a GET would bring, without it.
    if (request.verb == "HEAD")
        response.body.clear();
}

} // namespace FakeServer
