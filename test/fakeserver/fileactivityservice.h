#pragma once

#include "fakeresponse.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace FakeServer {

// The activity app's feed of one object ("/apps/activity/api/v2/activity/filter" below
// "/ocs/v2.php"): the activities of a user's file, asked for by "object_type" = "files" and
// "object_id" = the file's numeric id, newest first unless "sort" = "asc". One answer holds
// them all (the filter is not paged here).
class FileActivityService
{
public:
    std::optional<FakeResponse> respond(const FakeRequest &request, const QString &endpoint);

    // The file's activities, newest first.
    void setActivities(const QString &userId, quint64 fileId, const QJsonArray &activities)
    {
        _activities[{userId, fileId}] = activities;
    }
    QJsonArray activities(const QString &userId, quint64 fileId) const;

    // The requests answered, as their query items in arrival order.
    struct Fetch
    {
        QString sort;
        QString objectType;
        QString objectId;
    };
    QList<Fetch> fetches() const { return _fetches; }
    void clearFetches() { _fetches.clear(); }

private:
    std::map<std::pair<QString, quint64>, QJsonArray> _activities;
    QList<Fetch> _fetches;
};

} // namespace FakeServer
