/*
 * Posts one chat reply and reports the outcome through a signal. A request that can't be made and
 * an answer from the server both end in slotReplyReceived, which emits sent or failed and then
 * schedules the object's deletion. An object therefore serves a single reply, and callers must not
 * keep a plain pointer to it after the signal.
 */
#include "tray/talkreply.h"

#include "accounts/accountstate.h"
#include "network/jsonapijob.h"

#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace ZAV {

Q_LOGGING_CATEGORY(lcTalkReply, "brennicdrive.gui.talkreply", QtInfoMsg)

TalkReply::TalkReply(AccountState *accountState, QObject *parent)
    : QObject(parent)
    , _accountState(accountState)
{ }

void TalkReply::sendReplyMessage(const QString &conversationToken, const QString &message,
                                 const QString &replyTo)
{
    // The account state is held weakly, so one destroyed in the meantime reads as null here and
    // takes the failure path.
    const AccountPtr account = _accountState ? _accountState->account() : AccountPtr();
    if (!account || conversationToken.isEmpty()) {
        // Nothing to send it with: the answer is a failure, reported as the server's would be.
        qCWarning(lcTalkReply) << "No account or room to send the reply to";
        // Queued, so that the failure signal and the deletion come after this call has returned to
        // its caller, as they would with a network answer.
        QMetaObject::invokeMethod(
            this, [this] { slotReplyReceived(QJsonDocument(), 0); }, Qt::QueuedConnection);
        return;
    }

    auto *job = new JsonApiJob(
        account, QStringLiteral("ocs/v2.php/apps/murmel/api/v1/chat/%1").arg(conversationToken),
        this);
    connect(job, &JsonApiJob::jsonReceived, this, &TalkReply::slotReplyReceived);

    // Encoded here, so that "&", "+" and "#" in what the user typed stay part of the text.
    QUrlQuery params;
    params.addQueryItem(QStringLiteral("message"),
                        QString::fromUtf8(QUrl::toPercentEncoding(message)));
    params.addQueryItem(QStringLiteral("replyTo"),
                        QString::fromUtf8(QUrl::toPercentEncoding(replyTo)));
    job->addQueryParams(params);
    job->setVerb(SimpleApiJob::Verb::Post);
    job->start();
}

void TalkReply::slotReplyReceived(const QJsonDocument &json, int statusCode)
{
    // A missing level yields an empty object, so an answer of another shape ends as an empty text
    // and counts as a failure.
    const QString message = json.object()
                                .value(QStringLiteral("ocs"))
                                .toObject()
                                .value(QStringLiteral("data"))
                                .toObject()
                                .value(QStringLiteral("message"))
                                .toString();
    if (statusCode != 200 || message.isEmpty()) {
        qCWarning(lcTalkReply) << "Status code" << statusCode;
        emit replyMessageFailed(statusCode);
    } else {
        emit replyMessageSent(message);
    }
    // Deferred because the job, a child of this object, may still be emitting the signal that led
    // here.
    deleteLater();
}

} // namespace ZAV
