#pragma once

#include "accountappsservice.h"
#include "activityservice.h"
#include "avatarservice.h"
#include "chatservice.h"
#include "e2eeservice.h"
#include "editlocallyservice.h"
#include "fakeresponse.h"
#include "faultinjection.h"
#include "fileactivityservice.h"
#include "groupfolderservice.h"
#include "hovercardservice.h"
#include "loggedrequest.h"
#include "loginflowservice.h"
#include "notificationservice.h"
#include "previewservice.h"
#include "remotewipeservice.h"
#include "searchservice.h"
#include "servertree.h"
#include "sharingservice.h"
#include "userstatusservice.h"

#include <QJsonObject>
#include <QMutex>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace FakeServer {

struct DavContext;

// The test server's one request handler: status document, probes, OCS, Basic
// authentication and WebDAV on each user's files, with hooks for faults and a log of what
// it saw. Both ways of reaching the server (in process and over HTTP) hand their requests
// here, so a behaviour is written once. Not thread-safe: it lives on the test's thread.
class FakeServerHandler
{
public:
    using RequestHook = std::function<std::optional<FakeResponse>(const FakeRequest &)>;
    using RouteHandler = std::function<FakeResponse(const FakeRequest &)>;

    struct User
    {
        QString login;
        QString password;
        QString id; // names the WebDAV files root
        QString displayName;
    };

    static constexpr char davFilesRoot[] = "/remote.php/dav/files/";

    // Starts with one user, the default one.
    explicit FakeServerHandler(const QString &login = QStringLiteral("admin"),
                               const QString &password = QStringLiteral("admin"));

    // Answers one request; every request, also a hooked or faulty one, is logged.
    FakeResponse handle(const FakeRequest &request);

    // Expires with the handler: replies whose manager outlives it answer as a closed
    // connection instead of reaching it.
    std::weak_ptr<const void> lifetime() const { return _lifetime; }

    // Users. The first one is the default of the accessors below.
    void addUser(const QString &login, const QString &password, const QString &id = {},
                 const QString &displayName = {});
    void removeUser(const QString &login);
    // Whether the login and password (or one of the user's app passwords) are good.
    bool acceptsLogin(const QString &login, const QString &password) const
    {
        return checkLogin(login, password) != nullptr;
    }
    QList<User> users() const { return _users; }
    QString defaultUser() const;
    ServerTree &tree(const QString &userId = {});
    // The URL path of a file below a user's files root, as the server's hrefs have it
    // (decoded, with the base path); collections end in "/" only if the path given does.
    QString davPath(const QString &relativePath = {}, const QString &userId = {}) const;

    // The URL path the server is installed below ("" for the host's root, e.g. "/sub").
    void setBasePath(const QString &path);
    QString basePath() const { return _basePath; }

    // What status.php and the capabilities report. setServerVersion takes "30.0.1".
    void setServerVersion(const QString &version);
    QString serverVersion() const { return _version; }
    QJsonObject statusObject() const { return _status; }
    void setStatusObject(const QJsonObject &status) { _status = status; }
    QJsonObject capabilities() const { return _capabilities; }
    void setCapabilities(const QJsonObject &capabilities) { _capabilities = capabilities; }
    // Merges objects key by key into the current capabilities.
    void mergeCapabilities(const QJsonObject &capabilities);
    static QJsonObject defaultCapabilities();

    // Authentication. The challenge goes into WWW-Authenticate of every 401 (none when
    // empty). status.php and the redirect probe never need credentials; the root page only
    // when asked to.
    void setChallenge(const QByteArray &challenge) { _challenge = challenge; }
    QByteArray challenge() const { return _challenge; }
    void setRootRequiresAuthentication(bool required) { _rootRequiresAuthentication = required; }
    // App passwords: further passwords of a user's login, as the browser login grants them.
    // Each works like the user's own password until it is revoked ("DELETE
    // /ocs/v2.php/core/apppassword" with it) or its device is wiped. Without a password given
    // a random one is made; the password is returned.
    QString addAppPassword(const QString &login, const QString &appPassword = {});
    void revokeAppPassword(const QString &appPassword)
    {
        _appPasswords.remove(appPasswordDigest(appPassword));
    }
    bool isAppPassword(const QString &password) const
    {
        return _appPasswords.contains(appPasswordDigest(password));
    }
    // The server keeps a digest of each app password, not the password (as a real server
    // keeps a hash): what a record of them across restarts holds, by digest with its login.
    static QByteArray appPasswordDigest(const QString &appPassword);
    QMap<QByteArray, QString> appPasswordDigests() const { return _appPasswords; }
    void addAppPasswordDigest(const QString &login, const QByteArray &digest)
    {
        _appPasswords.insert(digest, login);
    }

    // OCS requests without "OCS-APIREQUEST: true" are refused unless this is off.
    void setOcsApiRequestRequired(bool required) { _ocsApiRequestRequired = required; }

    // Request bodies longer than this many bytes are counted over HTTP but not kept, so that
    // a large upload does not sit in memory (FakeRequest::discardedBodySize). Negative (the
    // default) keeps every body.
    void setBodyRetentionLimit(qint64 bytes) { _bodyRetentionLimit = bytes; }
    qint64 bodyRetentionLimit() const { return _bodyRetentionLimit; }

    // Where a request body may go straight from the connection instead of into the request:
    // asked with the request's head and the body's length on the connection's thread, so
    // the placer must be safe to call from any thread. Null keeps the body in the request.
    using BodyPlacer
        = std::function<std::shared_ptr<ChunkRegion>(const FakeRequest &head, qint64 length)>;
    void setBodyPlacer(const BodyPlacer &placer);
    std::shared_ptr<ChunkRegion> placeBody(const FakeRequest &head, qint64 length) const;

    // Properties an item lacks: listed in a 404 propstat (the default), or left out.
    void setMissingPropertiesOmitted(bool omitted) { _missingPropertiesOmitted = omitted; }

    // WebDAV as a server without this client's vendor extensions answers it (Apache's
    // mod_dav, say): listings with the DAV properties only (no file ids, permissions or
    // checksums), uploads stored with the time of the upload, and the answers to PUT, MOVE,
    // COPY and MKCOL without ETag, file id or the acknowledgement of a modification time.
    void setBareWebDav(bool bare) { _bareWebDav = bare; }

    // Further endpoints, matched against the path below the base path before the built-in
    // ones, so they may also replace those. An empty verb matches every verb.
    // Each returns an id for removeRoute.
    int addRoute(const QByteArray &verb, const QRegularExpression &path, const RouteHandler &route,
                 bool authenticated = true);
    void removeRoute(int routeId);

    // Called first for every request; an answer it gives replaces everything else.
    void setRequestHook(const RequestHook &hook) { _hook = hook; }

    // Faults. The paths are full decoded URL paths (see davPath). Each returns an id.
    int inject(const FaultInjection &injection);
    int injectError(const QByteArray &verb, const QString &path, int status,
                    const QByteArray &body = {}, const HeaderList &headers = {});
    int injectDelay(const QByteArray &verb, const QString &path, int delayMs);
    int injectDrop(const QByteArray &verb, const QString &path, FakeResponse::Drop drop,
                   qint64 afterBytes = 0);
    int injectRedirect(const QByteArray &verb, const QString &path, int status,
                       const QByteArray &location);
    // The answer's body trickles out: bytes every intervalMs, under the announced length when
    // one is given.
    int injectTrickle(const QByteArray &verb, const QString &path, int intervalMs, qint64 bytes = 1,
                      qint64 announcedLength = -1);
    int firedCount(int injectionId) const;
    void removeInjection(int injectionId);
    void clearInjections();

    // Account services beyond files: user status, hovercards and their icons, avatars.
    // Routes added with addRoute come first.
    UserStatusService &userStatus() { return _userStatus; }
    HovercardService &hovercards() { return _hovercards; }
    AvatarService &avatars() { return _avatars; }
    // The end-to-end encryption app; announced once its capabilities are merged in
    // (E2eeService::capabilities).
    E2eeService &e2ee() { return _e2ee; }
    // The browser login, remote wipe, and the terms of service and navigation apps.
    LoginFlowService &loginFlow() { return _loginFlow; }
    RemoteWipeService &remoteWipe() { return _remoteWipe; }
    AccountAppsService &accountApps() { return _accountApps; }
    ActivityService &activities() { return _activities; }
    // The activities of single files (the activity app's filter).
    FileActivityService &fileActivities() { return _fileActivities; }
    // The notifications app: pending notifications with their ETag, dismissals and actions.
    NotificationService &notifications() { return _notifications; }
    // The check of edit-locally links and the tokens it accepts.
    EditLocallyService &editLocally() { return _editLocally; }
    // The unified search's providers and results, and the thumbnails and file-type icons that
    // results and activities point at.
    SearchService &search() { return _search; }
    PreviewService &previews() { return _previews; }
    // The group folders app.
    GroupFolderService &groupFolders() { return _groupFolders; }
    // The chat app's rooms: posted replies and the participants of calls.
    ChatService &chat() { return _chat; }
    // The file-sharing app: shares of the users' files and the recipient search.
    SharingService &sharing() { return _sharing; }

    // The log of requests, oldest first.
    QList<LoggedRequest> requestLog() const { return _log; }
    QList<LoggedRequest> requests(const QByteArray &verb, const QString &path = {}) const;
    void clearRequestLog() { _log.clear(); }
    // Long runs (benchmarks) switch the log off; on by default.
    void setRequestLogEnabled(bool enabled) { _requestLogEnabled = enabled; }

private:
    struct Route
    {
        QByteArray verb;
        QRegularExpression path;
        RouteHandler handler;
        bool authenticated;
        int id;
    };
    struct Injection
    {
        FaultInjection fault;
        int seen = 0;
        int fired = 0;
    };

    FakeResponse answer(FakeRequest &request);
    FakeResponse route(FakeRequest &request);
    std::optional<FakeResponse> authenticate(FakeRequest &request) const;
    const User *checkLogin(const QString &login, const QString &password) const;
    FakeResponse deleteAppPassword(const FakeRequest &request);
    FakeResponse unauthorized(const FakeRequest &request) const;
    FakeResponse ocs(const FakeRequest &request);
    FakeResponse webDav(const FakeRequest &request);
    // Writes in a folder locked for its end-to-end encryption need the lock's token.
    std::optional<FakeResponse> refuseUnlockedEncryptedWrite(const FakeRequest &request,
                                                             const ServerTree &files,
                                                             const DavContext &context,
                                                             const QString &path);
    FakeResponse statusDocument() const;
    QString serverUrl(const FakeRequest &request) const;
    void finalize(const FakeRequest &request, FakeResponse &response) const;
    const User *userById(const QString &id) const;

    QList<User> _users;
    std::map<QString, ServerTree> _trees;
    QString _basePath;
    QString _version;
    QJsonObject _status;
    QJsonObject _capabilities;
    QByteArray _challenge;
    bool _rootRequiresAuthentication = false;
    bool _ocsApiRequestRequired = true;
    bool _missingPropertiesOmitted = false;
    bool _bareWebDav = false;
    qint64 _bodyRetentionLimit = -1;
    mutable QMutex _bodyPlacerMutex;
    BodyPlacer _bodyPlacer;
    bool _requestLogEnabled = true;
    QList<Route> _routes;
    RequestHook _hook;
    std::map<int, Injection> _injections;
    int _lastInjectionId = 0;
    int _lastRouteId = 0;
    QList<LoggedRequest> _log;

    UserStatusService _userStatus;
    HovercardService _hovercards;
    AvatarService _avatars;
    std::shared_ptr<const void> _lifetime = std::make_shared<int>(0);
    E2eeService _e2ee;
    LoginFlowService _loginFlow;
    RemoteWipeService _remoteWipe;
    AccountAppsService _accountApps;
    ActivityService _activities;
    FileActivityService _fileActivities;
    NotificationService _notifications;
    EditLocallyService _editLocally;
    QMap<QByteArray, QString> _appPasswords; // digest of the app password -> login
    SearchService _search;
    PreviewService _previews;
    GroupFolderService _groupFolders;
    ChatService _chat;
    SharingService _sharing;
};

} // namespace FakeServer
