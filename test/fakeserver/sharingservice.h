#pragma once

#include "fakeresponse.h"
#include "servertree.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace FakeServer {

// The file-sharing app of the OCS API: the shares of a user's files (public links, file drops,
// shares with users, groups, e-mail addresses and other recipients), every change of one of
// their properties, deleting them, and the search for recipients. It keeps what it was told,
// so that a test reads what a client changed. Answers below
// "/ocs/v2.php/apps/files_sharing/api/v1/".
class SharingService
{
public:
    // One share as the server keeps it. The password is kept in clear for the tests to read;
    // the API only ever tells whether there is one.
    struct Share
    {
        QString id;
        int shareType = 0;
        QString owner; // user id
        QString ownerDisplayName;
        QString path; // in the owner's files, with a leading "/"
        QString fileTarget; // in the recipient's files; the path when empty
        bool isFolder = false;
        int permissions = 1;
        QString shareWith;
        QString shareWithDisplayName;
        QString password;
        QString expiration; // "yyyy-MM-dd", empty: none
        QString note;
        QString name;
        QString token;
        QString label;
        bool hideDownload = false;
    };

    // A candidate of the recipient search.
    struct Sharee
    {
        QString label;
        QString shareWith;
        int shareType = 0;
        QString additionalInfo;
        bool lookupOnly = false; // found only in the global lookup directory
    };

    // What the server's settings demand; capabilities() announces them.
    struct Policy
    {
        bool apiEnabled = true;
        bool publicLinks = true;
        bool resharing = true;
        int defaultPermissions = 31;
        bool linkPasswordEnforced = false;
        bool askForOptionalPassword = false;
        // Links answer a missing password with HTTP 200 and OCS 403 instead of both 403.
        bool passwordRequiredUnderHttp200 = false;
        bool emailPasswordEnforced = false;
        int minimumPasswordLength = 0;
        // Enforced expiry: a later date is cut to today plus this many days (0: none).
        int linkExpireDays = 0;
        int internalExpireDays = 0;
        int remoteExpireDays = 0;
        // Share ids in answers as JSON numbers instead of strings.
        bool numericIds = false;
    };

    using Files = std::function<ServerTree &(const QString &userId)>;
    using DisplayName = std::function<QString(const QString &userId)>;

    SharingService();

    // The answer for an OCS endpoint (the path after "/ocs/v2.php"), nothing when it is not
    // one of this app's.
    std::optional<FakeResponse> respond(const FakeRequest &request, const QString &endpoint,
                                        const QString &serverUrl, const Files &files,
                                        const DisplayName &displayName);

    Policy &policy() { return _policy; }
    // The "files_sharing" capabilities of the policy, to merge into the server's.
    QJsonObject capabilities() const;

    QList<Share> shares() const { return _shares.values(); }
    std::optional<Share> share(const QString &id) const;
    // Adds a share as it stands (a new id when it has none); returns the id.
    QString addShare(Share share);
    void clearShares() { _shares.clear(); }

    void setSharees(const QList<Sharee> &sharees) { _sharees = sharees; }
    // The search for exactly this text answers that much later (the others at once).
    void setSearchDelay(const QString &search, int delayMs) { _searchDelays[search] = delayMs; }
    // Changes of this parameter ("password", "note", "permissions", ...) are refused.
    void refuseChange(const QString &parameter, int status, const QString &message);
    void acceptChanges() { _refusals.clear(); }

    // "yyyy-MM-dd" of today plus days, in the server's (UTC) calendar.
    static QString dateFromToday(int days);

private:
    struct Refusal
    {
        int status;
        QString message;
    };

    FakeResponse list(const FakeRequest &request, const Files &files);
    FakeResponse create(const FakeRequest &request, const QString &serverUrl, const Files &files,
                        const DisplayName &displayName);
    FakeResponse update(const FakeRequest &request, const QString &id);
    FakeResponse remove(const FakeRequest &request, const QString &id);
    FakeResponse searchSharees(const FakeRequest &request);
    QJsonObject toJson(const Share &share, const QString &serverUrl) const;
    QString cappedExpiry(const Share &share, const QString &date) const;
    int expireDaysFor(int shareType) const;

    Policy _policy;
    QMap<QString, Share> _shares;
    int _lastId = 0;
    QList<Sharee> _sharees;
    QMap<QString, int> _searchDelays;
    QMap<QString, Refusal> _refusals;
    QString _serverUrl;
};

} // namespace FakeServer
