#pragma once

#include "fakeresponse.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace FakeServer {

// The chat app ("/apps/murmel/" below "/ocs/v2.php"): rooms by their token, the messages posted
// into them, and the participants of each room's call. A message is posted as
// "api/v1/chat/<token>" with the query items "message" and "replyTo"; a call's participants are
// listed by "api/v4/call/<token>" (each with "actorId") and, for older servers, by
// "api/v1/call/<token>" (each with "userId"). Unknown rooms answer 404. Parameters are read
// from the query and from a form body alike.
class ChatService
{
public:
    std::optional<FakeResponse> respond(const FakeRequest &request, const QString &endpoint);

    void addRoom(const QString &token) { _rooms[token]; }
    void removeRoom(const QString &token) { _rooms.remove(token); }
    // The user ids in the room's call; an empty list is a call nobody is in.
    void setCallParticipants(const QString &token, const QStringList &userIds)
    {
        _rooms[token].participants = userIds;
    }

    struct Message
    {
        qint64 id = 0;
        QString author;
        QString text;
        QString replyTo;
    };
    QList<Message> messages(const QString &token) const { return _rooms.value(token).messages; }

    // The parameters of a request as the server reads them: the URL's query, then a form body.
    static QUrlQuery parameters(const FakeRequest &request);

    // How many call-state requests arrived, per API version path ("v1", "v4").
    int callStateRequests(const QString &version) const
    {
        return _callStateRequests.value(version);
    }

private:
    struct Room
    {
        QList<Message> messages;
        QStringList participants;
    };
    QMap<QString, Room> _rooms;
    QMap<QString, int> _callStateRequests;
    qint64 _lastMessageId = 100;
};

} // namespace FakeServer
