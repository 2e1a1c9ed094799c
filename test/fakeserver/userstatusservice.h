#pragma once

#include "fakeresponse.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <map>
#include <optional>

namespace FakeServer {

// The user-status app of the OCS API: each user's online status and status message, and
// the predefined messages users may pick from. Answers below "/ocs/v2.php/apps/user_status/".
class UserStatusService
{
public:
    // What the server keeps of one user's status. The status word is kept as set, so that
    // tests can hand clients words in other cases.
    struct Status
    {
        QString status = QStringLiteral("online");
        bool statusIsUserDefined = false;
        QString message;
        QString icon;
        QString messageId;
        bool messageIsPredefined = false;
        QJsonValue clearAt = QJsonValue::Null; // seconds since 1970, or null
    };

    UserStatusService();

    // The answer for an OCS endpoint (the path after "/ocs/v2.php"), nothing when it is not
    // one of this app's.
    std::optional<FakeResponse> respond(const FakeRequest &request, const QString &endpoint);

    Status &status(const QString &userId) { return _statuses[userId]; }
    void setStatus(const QString &userId, const Status &status) { _statuses[userId] = status; }

    QJsonArray predefinedStatuses() const { return _predefined; }
    void setPredefinedStatuses(const QJsonArray &statuses) { _predefined = statuses; }
    static QJsonArray defaultPredefinedStatuses();

    // The status as the API hands it out.
    static QJsonObject toJson(const QString &userId, const Status &status);
    static bool isStatusType(const QString &word);

private:
    FakeResponse setStatusType(const FakeRequest &request, const QJsonObject &body);
    FakeResponse setPredefinedMessage(const FakeRequest &request, const QJsonObject &body);
    FakeResponse setCustomMessage(const FakeRequest &request, const QJsonObject &body);
    FakeResponse clearMessage(const FakeRequest &request);
    FakeResponse current(const FakeRequest &request);

    std::map<QString, Status> _statuses;
    QJsonArray _predefined;
};

} // namespace FakeServer
