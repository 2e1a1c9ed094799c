#pragma once

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcTalkReply)

class AccountState;

// Posts one text reply into a chat room straight from the tray's activity list and reports
// what the server stored. Made per reply; it releases itself once the server has answered.
class TalkReply : public QObject
{
    Q_OBJECT

public:
    explicit TalkReply(AccountState *accountState, QObject *parent = nullptr);

    // Sends the reply at once: the room's token, the text, and the id of the message answered.
    void sendReplyMessage(const QString &conversationToken, const QString &message,
                          const QString &replyTo);

signals:
    // The server stored the reply; message is the text it holds now.
    void replyMessageSent(const QString &message);
    // The reply did not reach the room (refused, failed or unanswered): statusCode is the OCS
    // status of the answer or, without one, the HTTP status (0 when nothing came back).
    // Nothing was stored, so the row must not read as answered.
    void replyMessageFailed(int statusCode);

private:
    void slotReplyReceived(const QJsonDocument &json, int statusCode);

    QPointer<AccountState> _accountState;
};

} // namespace ZAV
