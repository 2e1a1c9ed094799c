/*
 * Runs the tray's QML against the program's own types and a test server, where an account goes
 * through the real account list. Engine and Account::setUp() both run the one-time set-up first,
 * so either may come first in a test. Account::setUp() adds the account, makes its user current
 * and then waits for the connection and the first notification fetch. tearDownAccounts() empties
 * the list again, which matters because the list outlives each test.
 */
#include "traysession.h"

#include "accounts/accountmanager.h"
#include "desktop/qmltyperegistration.h"
#include "desktop/systray.h"
#include "desktop/traywiring.h"
#include "folders/folderdefinition.h"
#include "folders/folderman.h"
#include "modalbuttonpress.h"
#include "tray/user.h"
#include "tray/usermodel.h"

#include <QDateTime>
#include <QDir>
#include <QTest>

namespace TraySession {

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    ZAV::registerQmlTypes();
    ZAV::connectTrayPieces();
}

Engine::Engine()
    : _holder(std::make_unique<QQmlApplicationEngine>())
{
    setUp();
    ZAV::Systray::instance()->setTrayEngine(_holder.get());
    // The engine to use is the one the host returns, not the holder, which has to stay alive as
    // its parent.
    _engine = ZAV::Systray::instance()->trayEngine();
}

Engine::~Engine() = default;

bool Account::setUp(DesktopAccountServer &server)
{
    TraySession::setUp();
    auto *users = ZAV::UserModel::instance();
    state = server.addAccount();
    // The search stops once user is set, so it relies on user being empty at the start: an Account
    // is set up once.
    for (int row = 0; row < users->numUsers() && !user; ++row) {
        if (users->userAt(row)->accountState() == state) {
            user = users->userAt(row);
            users->setCurrentUserId(row);
        }
    }
    if (!user) {
        qWarning("The account list made no user of the account");
        return false;
    }
    if (!waitForState(state, ZAV::AccountState::Connected)) {
        qWarning("The account did not connect");
        return false;
    }
    // The wait, at most 30 seconds, also ends if the user is deleted meanwhile; that is why user
    // is checked again below.
    const bool fetched
        = QTest::qWaitFor([this] { return !user || !user->isNotificationFetchRunning(); }, 30000);
    if (!fetched || !user) {
        qWarning("The user's first fetch did not end");
        return false;
    }
    return true;
}

ZAV::Folder *addFolder(ZAV::FolderMan &folderMan, const ZAV::AccountStatePtr &state,
                       const QString &localPath)
{
    if (!QDir().mkpath(localPath))
        return nullptr;
    ZAV::FolderDefinition definition;
    definition.alias = QStringLiteral("sync");
    definition.localPath = ZAV::FolderDefinition::prepareLocalPath(localPath);
    definition.targetPath = ZAV::FolderDefinition::prepareTargetPath(QStringLiteral("/"));
    definition.journalPath = definition.defaultJournalPath(state->account());
    return folderMan.addFolder(state.data(), definition);
}

ZAV::Activity chatNotification(qint64 id, const QString &accountName, const QString &token,
                               const QString &messageId)
{
    ZAV::Activity chat;
    chat.type = ZAV::Activity::NotificationType;
    chat.id = id;
    chat.objectType = QStringLiteral("chat");
    chat.subject = QStringLiteral("Anna wrote in Team");
    chat.message = QStringLiteral("Are we meeting today?");
    chat.accountName = accountName;
    // A higher id makes an older message: id 1 is one second old, id 60 a minute.
    chat.dateTime = QDateTime::currentDateTimeUtc().addSecs(-id);
    chat.talkNotificationData.conversationToken = token;
    chat.talkNotificationData.messageId = messageId;
    ZAV::ActivityLink reply;
    reply.verb = "REPLY";
    reply.label = QStringLiteral("Reply");
    chat.links = {reply};
    return chat;
}

void tearDownAccounts()
{
    auto *users = ZAV::UserModel::instance();
    while (users->numUsers() > 0) {
        // In place before removeAccount() so that the removal box finds its answer. Row 0 is
        // removed each time, as the remaining users move up.
        ModalButtonPress press(QStringLiteral("removeConnectionButton"));
        users->removeAccount(0);
    }
    removeAllAccounts();
}

} // namespace TraySession
