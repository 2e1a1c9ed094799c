/*
 * Fills hook structures with small lambdas and hands them to Systray, SyncStatusSummary,
 * ActivityListModel and User. The lambdas that serve the models and the tray look up the singleton
 * when they are called, so a later call sees the state of that moment. Control then runs both
 * ways: the tray asks the models for data, and the users ask the tray for its window, call dialogs
 * and chat notices.
 */
#include "desktop/traywiring.h"

#include "desktop/systray.h"
#include "tray/activitylistmodel.h"
#include "tray/imageprovider.h"
#include "tray/syncstatussummary.h"
#include "tray/talkreply.h"
#include "tray/user.h"
#include "tray/userappsmodel.h"
#include "tray/usermodel.h"

namespace ZAV {

void connectTrayPieces()
{
    Systray::UserModelHooks models;
    models.userModel = UserModel::instance();
    models.userAppsModel = UserAppsModel::instance();
    models.activityModelOfCurrentUser = []() -> QAbstractItemModel * {
        return UserModel::instance()->activityModelOfCurrentUser();
    };
    models.fetchCurrentActivityModel = [] { UserModel::instance()->fetchCurrentActivityModel(); };
    models.rebuildApps = [] { UserAppsModel::instance()->rebuildApps(); };
    // Nothing here keeps the provider: a new one is made on each call and is left to the caller.
    models.makeAvatarProvider = []() -> QQmlImageProviderBase * { return new ImageProvider; };
    Systray::instance()->setUserModelHooks(models);
    // With no current user the summary gets an empty account state, so the null user is not
    // dereferenced.
    SyncStatusSummary::setCurrentAccountStateSource([]() -> AccountStatePtr {
        const User *user = UserModel::instance()->currentUser();
        return user ? user->accountState() : AccountStatePtr();
    });

    const auto trayIsOpen = [] { return Systray::instance()->isOpen(); };
    ActivityListModel::setTrayWindowOpenCheck(trayIsOpen);
    QObject::connect(Systray::instance(), &Systray::isOpenChanged, Systray::instance(),
                     &ActivityListModel::trayWindowOpenChanged);

    User::TrayHooks tray;
    tray.isOpen = trayIsOpen;
    tray.createCallDialog = [](const Activity &call, const AccountStatePtr &state) {
        Systray::instance()->createCallDialog(call, state);
    };
    tray.showTalkMessage = [](const QString &subject, const QString &message,
                              const QString &conversationToken, const QString &messageId,
                              const AccountStatePtr &state) {
        Systray::instance()->showTalkMessage(subject, message, messageId, conversationToken, state);
    };
    tray.sendTalkReply
        = [](const AccountStatePtr &state, const QString &conversationToken, const QString &message,
             const QString &replyTo, std::function<void(const QString &)> done,
             std::function<void()> failed) {
              // The reply releases itself once the server has answered.
              auto *reply = new TalkReply(state.data());
              // Both outcomes are connected before the message is sent. The callbacks are moved
              // into the connections and so live as long as the reply does.
              QObject::connect(reply, &TalkReply::replyMessageSent, reply,
                               [done = std::move(done)](const QString &sent) { done(sent); });
              // The number that comes with a failure is dropped, since failed takes no argument.
              QObject::connect(reply, &TalkReply::replyMessageFailed, reply,
                               [failed = std::move(failed)](int) { failed(); });
              reply->sendReplyMessage(conversationToken, message, replyTo);
          };
    User::setTrayHooks(std::move(tray));
}

} // namespace ZAV
