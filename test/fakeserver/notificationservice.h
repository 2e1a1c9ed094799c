#pragma once

#include "fakeresponse.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace FakeServer {

// The notifications app ("/apps/notifications/api/v2/notifications" below "/ocs/v2.php"): each
// user's pending notifications, listed with an ETag that a matching "If-None-Match" answers
// with an empty 304; dismissed one by one with DELETE ".../notifications/{id}". Actions that
// notifications carry may point at ".../notifications/{id}/actions/{name}": such a request is
// recorded and, done, takes its notification away, as a server does once a share is accepted.
class NotificationService
{
public:
    std::optional<FakeResponse> respond(const FakeRequest &request, const QString &endpoint);

    // The user's notifications in the order the server lists them.
    void setNotifications(const QString &userId, const QJsonArray &notifications);
    void addNotification(const QString &userId, const QJsonObject &notification);
    QJsonArray notifications(const QString &userId) const;
    QList<qint64> notificationIds(const QString &userId) const;

    // A notification as the app sends it, with the fields a client reads.
    static QJsonObject notification(qint64 id, const QDateTime &when,
                                    const QString &objectType = QStringLiteral("remote_share"),
                                    const QString &objectId = QStringLiteral("1"),
                                    const QString &subject = {});
    // One entry of a notification's "actions"; the label goes out percent-encoded.
    static QJsonObject action(const QString &label, const QString &link, const QByteArray &verb,
                              bool primary = false);
    // The server path of an action of this service (prefix it with the server's URL).
    static QString actionPath(qint64 notificationId, const QString &name);

    // Off: the list goes out without an ETag and "If-None-Match" is ignored, as some servers do.
    void setEtagsEnabled(bool enabled) { _etagsEnabled = enabled; }
    // The ETag the user's current list is answered with (quoted, as in the header).
    QByteArray etag(const QString &userId) const;

    struct Request
    {
        QByteArray verb;
        QString endpoint; // below "/ocs/v2.php"
        HeaderList headers;
        QByteArray body;
    };
    // Every request this service answered, in arrival order.
    QList<Request> requests() const { return _requests; }
    void clearRequests() { _requests.clear(); }

private:
    void changed(const QString &userId) { ++_generation[userId]; }
    qsizetype indexOf(const QString &userId, qint64 id) const;

    std::map<QString, QJsonArray> _notifications;
    std::map<QString, int> _generation;
    bool _etagsEnabled = true;
    QList<Request> _requests;
};

} // namespace FakeServer
