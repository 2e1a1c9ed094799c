#pragma once

#include "fakeresponse.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace FakeServer {

// The activity app's feed ("/apps/activity/api/v2/activity" below "/ocs/v2.php"): each user's
// activities, newest first, handed out a page at a time. "since" names the last activity the
// client has taken, and the page starts after it; "limit" caps the page (50 without one).
class ActivityService
{
public:
    std::optional<FakeResponse> respond(const FakeRequest &request, const QString &endpoint);

    // The user's feed in the order the server lists it (newest first).
    void setActivities(const QString &userId, const QJsonArray &activities)
    {
        _activities[userId] = activities;
    }
    QJsonArray activities(const QString &userId) const;

    // An activity object as the app sends it, with the fields a client reads.
    static QJsonObject activity(qint64 id, const QDateTime &when,
                                const QString &type = QStringLiteral("file_changed"),
                                const QString &subject = {});

    // The requests answered, as their query items in arrival order.
    struct Fetch
    {
        QString since;
        QString limit;
        QString previews;
    };
    QList<Fetch> fetches() const { return _fetches; }
    void clearFetches() { _fetches.clear(); }

private:
    std::map<QString, QJsonArray> _activities;
    QList<Fetch> _fetches;
};

} // namespace FakeServer
