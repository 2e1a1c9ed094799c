/*
 * Answers the sharing API of the fake server from shares held in memory: listing, creating,
 * changing and deleting them, and searching for recipients. respond() chooses the handler from
 * endpoint and verb and returns nullopt for requests it leaves to others. The handlers check the
 * request against _policy and, where a path is given, against the user's file tree, then read or
 * change _shares and reply with what toJson() makes of them. Tests prepare the same state directly
 * through addShare() and refuseChange(). respond() must store _serverUrl before it calls a
 * handler, because list() and update() take the base of link addresses from there.
 */
#include "sharingservice.h"

#include "ocsenvelope.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace FakeServer {

namespace {

// Without a trailing "/": respond() adds one for its test and cuts off exactly this length, so
// that "/apps/files_sharing/api/v1/shares" leaves "/shares".
const QString appBase = QStringLiteral("/apps/files_sharing/api/v1");

// Parameters of a request: the query of a GET, the form body of a POST or PUT.
QUrlQuery parameters(const FakeRequest &request)
{
    // DELETE is read like GET, from the address; any other verb is taken to carry a form body.
    if (request.verb == "GET" || request.verb == "DELETE")
        return QUrlQuery(request.url);
    return QUrlQuery(QString::fromUtf8(request.body));
}

QString value(const QUrlQuery &query, const QString &name)
{
    // A missing parameter and an empty one both come back as an empty string, so callers cannot
    // tell them apart.
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

// The status goes out twice, inside the envelope and as the HTTP status. create() calls the
// envelope itself in the one case where the two may differ.
FakeResponse failure(const FakeRequest &request, int status, const QString &message)
{
    return OcsEnvelope::reply(request, QJsonArray(), status, message, status);
}

// Draws 15 characters from 56, with look-alikes such as "l", "I", "0" and "1" left out. The token
// differs in each run, so a test that needs a known link has to give its own token to addShare().
QString randomToken()
{
    static const QLatin1String characters(
        "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString token;
    for (int i = 0; i < 15; ++i)
        token += QChar(characters[QRandomGenerator::global()->bounded(int(characters.size()))]);
    return token;
}

// The same password gives the same text in every run, so replies can be compared. Callers test for
// an empty password first, since that would give a hash too and look like a password that is set.
QString passwordHash(const QString &password)
{
    return QStringLiteral("$sha256$")
        + QString::fromLatin1(
               QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The types that need a "shareWith"; create() handles links (3) before asking and refuses the
// rest. The numbers are also the keys of the groups in searchSharees(), so a new type belongs in
// both places.
bool isRecipientType(int type)
{
    return type == 0 || type == 1 || type == 4 || type == 6 || type == 7 || type == 10;
}

} // namespace

SharingService::SharingService() = default;

// Counts from the date in UTC, not the local one. The form yyyy-MM-dd matters: cappedExpiry()
// compares such dates as strings.
QString SharingService::dateFromToday(int days)
{
    return QDateTime::currentDateTimeUtc().date().addDays(days).toString(
        QStringLiteral("yyyy-MM-dd"));
}

QJsonObject SharingService::capabilities() const
{
    // Zero or fewer days means no limit, the same reading as in create() and cappedExpiry(). 7
    // gives enabled and enforced true with days 7; 0 gives both false.
    auto expiry = [](int days) {
        return QJsonObject{{QStringLiteral("enabled"), days > 0},
                           {QStringLiteral("enforced"), days > 0},
                           {QStringLiteral("days"), days}};
    };
    return QJsonObject{
        {QStringLiteral("files_sharing"),
         QJsonObject{
             {QStringLiteral("api_enabled"), _policy.apiEnabled},
             {QStringLiteral("default_permissions"), _policy.defaultPermissions},
             {QStringLiteral("resharing"), _policy.resharing},
             {QStringLiteral("public"),
              QJsonObject{
                  {QStringLiteral("enabled"), _policy.publicLinks},
                  {QStringLiteral("password"),
                   QJsonObject{
                       {QStringLiteral("enforced"), _policy.linkPasswordEnforced},
                       {QStringLiteral("askForOptionalPassword"), _policy.askForOptionalPassword}}},
                  {QStringLiteral("expire_date"), expiry(_policy.linkExpireDays)},
                  {QStringLiteral("expire_date_internal"), expiry(_policy.internalExpireDays)},
                  {QStringLiteral("expire_date_remote"), expiry(_policy.remoteExpireDays)},
              }},
             {QStringLiteral("sharebymail"),
              QJsonObject{
                  {QStringLiteral("enabled"), true},
                  {QStringLiteral("password"),
                   QJsonObject{{QStringLiteral("enabled"), true},
                               {QStringLiteral("enforced"), _policy.emailPasswordEnforced}}}}},
         }},
    };
}

// Hands out a copy, so a caller sees the share as it is now and cannot change the stored one
// through it.
std::optional<SharingService::Share> SharingService::share(const QString &id) const
{
    const auto found = _shares.constFind(id);
    if (found == _shares.constEnd())
        return std::nullopt;
    return *found;
}

// Stores the share without the checks of create(), so a test can set up states that a request
// would be refused. It works on its own copy: the caller's share does not get the new id or token,
// only the returned id leads to them.
QString SharingService::addShare(Share share)
{
    if (share.id.isEmpty())
        share.id = QString::number(++_lastId);
    // Only links get a token, and one that was given is kept.
    if (share.shareType == 3 && share.token.isEmpty())
        share.token = randomToken();
    _shares.insert(share.id, share);
    return share.id;
}

// Holds for the named parameter on whichever share is updated. update() looks here before it
// applies the parameter; create() does not.
void SharingService::refuseChange(const QString &parameter, int status, const QString &message)
{
    _refusals.insert(parameter, {status, message});
}

// Mail shares (4) follow the limit for links, not the internal one. Types not named here fall
// under the internal limit.
int SharingService::expireDaysFor(int shareType) const
{
    switch (shareType) {
    case 3:
    case 4:
        return _policy.linkExpireDays;
    case 6:
        return _policy.remoteExpireDays;
    default:
        return _policy.internalExpireDays;
    }
}

// With a limit of 7 days, a date 10 days ahead comes back as the one 7 days ahead, while one 3
// days ahead stays. An empty date stays empty, which is how update() clears an expiration.
QString SharingService::cappedExpiry(const Share &share, const QString &date) const
{
    const int days = expireDaysFor(share.shareType);
    if (days <= 0 || date.isEmpty())
        return date;
    const QString latest = dateFromToday(days);
    // Year, month and day in fixed width sort as text in the order of time. update() has checked
    // the format before it calls this.
    return date > latest ? latest : date;
}

// The server address matters for links alone. It is expected without a trailing "/", as the part
// appended to it starts with one.
QJsonObject SharingService::toJson(const Share &share, const QString &serverUrl) const
{
    const bool link = share.shareType == 3;
    // With numericIds the id is sent as a number, so it has to be one: a text such as "abc" would
    // become 0. The expiration is stored as a bare date and gets its midnight time only here;
    // without one it is null, not an empty string.
    QJsonObject object{
        {QStringLiteral("id"),
         _policy.numericIds ? QJsonValue(share.id.toInt()) : QJsonValue(share.id)},
        {QStringLiteral("share_type"), share.shareType},
        {QStringLiteral("uid_owner"), share.owner},
        {QStringLiteral("displayname_owner"), share.ownerDisplayName},
        {QStringLiteral("permissions"), share.permissions},
        {QStringLiteral("path"), share.path},
        {QStringLiteral("item_type"),
         share.isFolder ? QStringLiteral("folder") : QStringLiteral("file")},
        {QStringLiteral("file_target"), share.fileTarget.isEmpty() ? share.path : share.fileTarget},
        {QStringLiteral("expiration"),
         share.expiration.isEmpty() ? QJsonValue()
                                    : QJsonValue(share.expiration + QStringLiteral(" 00:00:00"))},
        {QStringLiteral("note"), share.note},
        {QStringLiteral("label"), share.label},
        {QStringLiteral("hide_download"), share.hideDownload ? 1 : 0},
    };
    if (link) {
        // A link's "share_with" carries the password's hash when it has one.
        object.insert(QStringLiteral("share_with"),
                      share.password.isEmpty() ? QJsonValue()
                                               : QJsonValue(passwordHash(share.password)));
        object.insert(QStringLiteral("share_with_displayname"), QJsonValue());
        // The key is present but null for links, whose hash is in "share_with"; for recipients it
        // is the other way round, as "share_with" names the recipient.
        object.insert(QStringLiteral("password"), QJsonValue());
        object.insert(QStringLiteral("name"), share.name);
        object.insert(QStringLiteral("token"), share.token);
        object.insert(QStringLiteral("url"),
                      QString(serverUrl + QStringLiteral("/index.php/s/") + share.token));
    } else {
        object.insert(QStringLiteral("share_with"), share.shareWith);
        // The display name is empty when create() found no matching sharee; the recipient's id
        // then stands in for it.
        object.insert(QStringLiteral("share_with_displayname"),
                      share.shareWithDisplayName.isEmpty() ? share.shareWith
                                                           : share.shareWithDisplayName);
        object.insert(QStringLiteral("password"),
                      share.password.isEmpty() ? QJsonValue()
                                               : QJsonValue(passwordHash(share.password)));
        object.insert(QStringLiteral("token"), QJsonValue());
    }
    return object;
}

std::optional<FakeResponse> SharingService::respond(const FakeRequest &request,
                                                    const QString &endpoint,
                                                    const QString &serverUrl, const Files &files,
                                                    const DisplayName &displayName)
{
    // The added "/" keeps a longer version name, such as "v10", from matching.
    if (!endpoint.startsWith(appBase + QLatin1Char('/')))
        return std::nullopt;
    _serverUrl = serverUrl;
    const QString below = endpoint.mid(appBase.size());
    if (below == QLatin1String("/sharees") && request.verb == "GET")
        return searchSharees(request);
    if (below == QLatin1String("/shares")) {
        if (request.verb == "GET")
            return list(request, files);
        if (request.verb == "POST")
            return create(request, serverUrl, files, displayName);
        // Only the collection answers other verbs itself; for "/sharees" and for a single share
        // they end in nullopt below.
        return failure(request, 405, QStringLiteral("Method not allowed"));
    }
    if (below.startsWith(QLatin1String("/shares/"))) {
        // The id is one path element, encoded; a "/" in it stays part of it.
        const QString encoded = request.url.path(QUrl::FullyEncoded);
        // The search runs on the encoded path, where a "/" inside the id is still "%2F", so the
        // last "/shares/" is the one before the id. The 8 is the length of that text:
        // "/shares/a%2Fb" leaves "a%2Fb", which decodes to "a/b".
        const qsizetype at = encoded.lastIndexOf(QLatin1String("/shares/"));
        const QString id = QUrl::fromPercentEncoding(encoded.mid(at + 8).toUtf8());
        if (request.verb == "PUT")
            return update(request, id);
        if (request.verb == "DELETE")
            return remove(request, id);
        if (request.verb == "GET") {
            // Someone else's share gets the same answer as an unknown id, even for its recipient.
            const auto found = share(id);
            if (!found || found->owner != request.user)
                return failure(request, 404, QStringLiteral("Wrong share ID, share doesn't exist"));
            // A single share is wrapped in an array here, while create() and update() reply with
            // the bare object.
            return OcsEnvelope::reply(request, QJsonArray{toJson(*found, serverUrl)});
        }
    }
    return std::nullopt;
}

FakeResponse SharingService::list(const FakeRequest &request, const Files &files)
{
    const QUrlQuery query = parameters(request);
    const QString path = value(query, QStringLiteral("path"));
    // Only the exact text "true" switches this on; "1" or "TRUE" counts as false.
    const bool sharedWithMe
        = value(query, QStringLiteral("shared_with_me")) == QLatin1String("true");
    QJsonArray data;
    // The user's own shares are not part of this list, so without shared_with_me it is empty.
    if (path.isEmpty()) {
        // Everything others shared with the user.
        for (const Share &share : std::as_const(_shares)) {
            if (sharedWithMe && share.shareWith == request.user && share.owner != request.user)
                data.append(toJson(share, _serverUrl));
        }
        return OcsEnvelope::reply(request, data);
    }
    // The path is normalized for the lookup in the tree only. The comparison below uses it as
    // sent, just as create() stored it.
    if (!files(request.user).exists(ServerTree::normalizedPath(path)))
        return failure(request, 404, QStringLiteral("Wrong path, file/folder doesn't exist"));
    // The path's own shares and, with shared_with_me, the ones through which the user got it.
    for (const Share &share : std::as_const(_shares)) {
        // The recipient may see the item under another name. A share of "/Docs" with the target
        // "/Docs 2" is found by its owner under "/Docs" and by the recipient under "/Docs 2".
        const QString target = share.fileTarget.isEmpty() ? share.path : share.fileTarget;
        if ((share.owner == request.user && share.path == path)
            || (sharedWithMe && share.shareWith == request.user && target == path))
            data.append(toJson(share, _serverUrl));
    }
    return OcsEnvelope::reply(request, data);
}

// Nothing is stored before all checks have passed, so a refused request leaves no share behind and
// uses up no id.
FakeResponse SharingService::create(const FakeRequest &request, const QString &serverUrl,
                                    const Files &files, const DisplayName &displayName)
{
    const QUrlQuery query = parameters(request);
    const QString path = value(query, QStringLiteral("path"));
    const ServerItem *item = files(request.user).find(ServerTree::normalizedPath(path));
    // In the tree an empty path means the root, so a missing parameter has to be refused on its
    // own.
    if (path.isEmpty() || !item)
        return failure(request, 404, QStringLiteral("Wrong path, file/folder doesn't exist"));

    Share share;
    // A missing or unreadable type becomes 0, which is a recipient type and so asks for
    // "shareWith" next.
    share.shareType = value(query, QStringLiteral("shareType")).toInt();
    share.owner = request.user;
    share.ownerDisplayName = displayName(request.user);
    share.path = path;
    share.isFolder = item->isDirectory;
    share.password = value(query, QStringLiteral("password"));
    share.name = value(query, QStringLiteral("name"));
    const QString permissions = value(query, QStringLiteral("permissions"));

    if (share.shareType == 3) {
        if (_policy.linkPasswordEnforced && share.password.isEmpty()) {
            // The envelope says 403 in either case; the policy decides whether the HTTP status
            // agrees or is 200, so a client can be tested against both.
            return OcsEnvelope::reply(request, QJsonArray(), 403,
                                      QStringLiteral("Password needs to be set for public links"),
                                      _policy.passwordRequiredUnderHttp200 ? 200 : 403);
        }
        // Without a value a link gets 1, whereas shares with a recipient get the policy's default
        // permissions.
        share.permissions = permissions.isEmpty() ? 1 : permissions.toInt();
    } else if (isRecipientType(share.shareType)) {
        share.shareWith = value(query, QStringLiteral("shareWith"));
        if (share.shareWith.isEmpty())
            return failure(request, 400, QStringLiteral("Please specify a valid recipient"));
        if (share.shareType == 4 && _policy.emailPasswordEnforced && share.password.isEmpty())
            return failure(request, 400,
                           QStringLiteral("Password needs to be set for mail shares"));
        // Name and type must both match, since a user and a group can share a name. A recipient
        // not in the list is accepted, only without a display name.
        for (const Sharee &sharee : std::as_const(_sharees)) {
            if (sharee.shareWith == share.shareWith && sharee.shareType == share.shareType)
                share.shareWithDisplayName = sharee.label;
        }
        share.permissions
            = permissions.isEmpty() ? _policy.defaultPermissions : permissions.toInt();
    } else {
        return failure(request, 400, QStringLiteral("Unknown share type"));
    }
    // An empty password passes, as the cases where one is required were settled above. With a
    // minimum of 10, nine characters are refused and ten accepted.
    if (!share.password.isEmpty() && share.password.size() < _policy.minimumPasswordLength)
        return failure(request, 400,
                       QStringLiteral("Password needs to be at least %1 characters long")
                           .arg(_policy.minimumPasswordLength));
    // A new share starts with the latest date the policy allows, or with none if there is no
    // limit.
    const int days = expireDaysFor(share.shareType);
    if (days > 0)
        share.expiration = dateFromToday(days);
    const QString id = addShare(share);
    // Read back from the map because id and token were filled in on the copy inside addShare();
    // the local share still lacks them.
    return OcsEnvelope::reply(request, toJson(_shares.value(id), serverUrl));
}

FakeResponse SharingService::update(const FakeRequest &request, const QString &id)
{
    auto found = _shares.find(id);
    if (found == _shares.end() || found->owner != request.user)
        return failure(request, 404, QStringLiteral("Wrong share ID, share doesn't exist"));
    // A reference into the map, so the assignments below change the stored share at once. Nothing
    // may be added to or removed from _shares while it is in use.
    Share &share = *found;
    const QUrlQuery query = parameters(request);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    if (items.isEmpty())
        return failure(request, 400, QStringLiteral("Wrong or no update parameter given"));
    // Parameters take effect one by one in the order sent: a name given twice ends with its last
    // value, and what came before a refused parameter stays applied.
    for (const auto &[name, text] : items) {
        // Checked before the name itself, so a test can choose the answer for a name that would
        // otherwise be unknown.
        const auto refusal = _refusals.constFind(name);
        if (refusal != _refusals.constEnd())
            return failure(request, refusal->status, refusal->message);
        if (name == QLatin1String("permissions")) {
            share.permissions = text.toInt();
        } else if (name == QLatin1String("password")) {
            // An empty text is let through, as it removes the password.
            if (!text.isEmpty() && text.size() < _policy.minimumPasswordLength)
                return failure(request, 400,
                               QStringLiteral("Password needs to be at least %1 characters long")
                                   .arg(_policy.minimumPasswordLength));
            share.password = text;
        } else if (name == QLatin1String("expireDate")) {
            // Parsing also refuses well-formed dates that do not exist, such as the 30th of
            // February. An empty text clears the expiration.
            if (!text.isEmpty() && !QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid())
                return failure(request, 400,
                               QStringLiteral("Invalid date, date format must be YYYY-MM-DD"));
            share.expiration = cappedExpiry(share, text);
        } else if (name == QLatin1String("note")) {
            share.note = text;
        } else if (name == QLatin1String("label")) {
            share.label = text;
        } else if (name == QLatin1String("name")) {
            share.name = text;
        } else if (name == QLatin1String("hideDownload")) {
            share.hideDownload = text == QLatin1String("true");
        } else {
            return failure(request, 400, QStringLiteral("Wrong or no update parameter given"));
        }
    }
    return OcsEnvelope::reply(request, toJson(share, _serverUrl));
}

FakeResponse SharingService::remove(const FakeRequest &request, const QString &id)
{
    const auto found = _shares.constFind(id);
    if (found == _shares.constEnd() || found->owner != request.user)
        return failure(request, 404, QStringLiteral("Wrong share ID, share doesn't exist"));
    // Removing by id comes after the last use of the iterator, which is not valid afterwards.
    _shares.remove(id);
    return OcsEnvelope::reply(request, QJsonArray());
}

// Sorts the matches into exact and partial ones, by group. Each group is present even when empty,
// so a client finds the same keys in every reply.
FakeResponse SharingService::searchSharees(const FakeRequest &request)
{
    const QUrlQuery query = parameters(request);
    const QString search = value(query, QStringLiteral("search"));
    const bool lookup = value(query, QStringLiteral("lookup")) == QLatin1String("true");
    static const QMap<int, QString> groups
        = {{0, QStringLiteral("users")},   {1, QStringLiteral("groups")},
           {4, QStringLiteral("emails")},  {6, QStringLiteral("remotes")},
           {7, QStringLiteral("circles")}, {10, QStringLiteral("rooms")}};
    QJsonObject partial;
    QJsonObject exact;
    for (const QString &group : groups)
        partial.insert(group, QJsonArray());
    partial.insert(QStringLiteral("lookup"), QJsonArray());
    for (const QString &group : groups)
        exact.insert(group, QJsonArray());
    for (const Sharee &sharee : std::as_const(_sharees)) {
        if (sharee.lookupOnly && !lookup)
            continue;
        // Case is ignored: for the label "Anna", "anna" is an exact match and "nn" a partial one.
        const bool isExact = sharee.label.compare(search, Qt::CaseInsensitive) == 0
            || sharee.shareWith.compare(search, Qt::CaseInsensitive) == 0;
        // Every text contains the empty one, so an empty search returns all sharees, less those
        // marked lookupOnly unless lookup is "true".
        const bool matches = isExact || sharee.label.contains(search, Qt::CaseInsensitive)
            || sharee.shareWith.contains(search, Qt::CaseInsensitive);
        if (!matches)
            continue;
        QJsonObject valueObject{{QStringLiteral("shareType"), sharee.shareType},
                                {QStringLiteral("shareWith"), sharee.shareWith}};
        if (!sharee.additionalInfo.isEmpty())
            valueObject.insert(QStringLiteral("shareWithAdditionalInfo"), sharee.additionalInfo);
        const QJsonObject entry{{QStringLiteral("label"), sharee.label},
                                {QStringLiteral("value"), valueObject}};
        const QString group = sharee.lookupOnly
            ? QStringLiteral("lookup")
            : groups.value(sharee.shareType, QStringLiteral("users"));
        // Lookup entries stay in the partial part even when they match exactly, because the exact
        // part has no "lookup" group.
        QJsonObject &target = isExact && !sharee.lookupOnly ? exact : partial;
        // toArray() gives a copy, so the longer array has to be put back or the entry would be
        // lost.
        QJsonArray entries = target.value(group).toArray();
        entries.append(entry);
        target.insert(group, entries);
    }
    // Must follow the loop, as insert() stores a copy and later additions to exact would not reach
    // the reply.
    partial.insert(QStringLiteral("exact"), exact);
    FakeResponse response = OcsEnvelope::reply(request, partial);
    // The delay is looked up by the search text as sent, case included, so "Ann" and "ann" can
    // differ; a text without an entry gets 0.
    response.delayMs = _searchDelays.value(search, 0);
    return response;
}

} // namespace FakeServer
