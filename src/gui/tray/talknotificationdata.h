#pragma once

#include <QMetaType>
#include <QString>

namespace ZAV {

// The chat side of a chat or call notification: the room, the message to answer, the reply
// sent from the tray, and the caller's picture.
class TalkNotificationData
{
    Q_GADGET
    Q_PROPERTY(QString conversationToken MEMBER conversationToken)
    Q_PROPERTY(QString messageId MEMBER messageId)
    Q_PROPERTY(QString messageSent MEMBER messageSent)
    Q_PROPERTY(QString userAvatar MEMBER userAvatar)

public:
    bool operator==(const TalkNotificationData &other) const
    {
        return conversationToken == other.conversationToken && messageId == other.messageId
            && messageSent == other.messageSent && userAvatar == other.userAvatar;
    }
    bool operator!=(const TalkNotificationData &other) const { return !(*this == other); }

    QString conversationToken;
    QString messageId;
    QString messageSent;
    QString userAvatar;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::TalkNotificationData)
