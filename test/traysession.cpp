/*
 * Sets up the program's own tray singletons for tests and takes an account of a test server to a
 * settled state. Types and wiring are done once per process, before an engine or account is used.
 * An account counts as ready when its user is current, it is connected and the first notification
 * fetch is over.
 */
#include "traysession.h"

#include "accountmanager.h"
#include "modalbuttonpress.h"
#include "qmltyperegistration.h"
#include "systray.h"
#include "traywiring.h"
#include "user.h"
#include "usermodel.h"

#include <QDeadlineTimer>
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
    _engine = ZAV::Systray::instance()->trayEngine();
}

Engine::~Engine() = default;

bool Account::setUp(DesktopAccountServer &server)
{
    TraySession::setUp();
    auto *users = ZAV::UserModel::instance();
    state = server.addAccount();
    // Stops at the first match, because user is then set.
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
    QDeadlineTimer deadline(30000);
    // Waiting in 10 ms steps keeps events running, so the fetch can end; the limit is 30 seconds.
    while (user && user->isNotificationFetchRunning() && !deadline.hasExpired())
        QTest::qWait(10);
    if (!user || user->isNotificationFetchRunning()) {
        qWarning("The user's first fetch did not end");
        return false;
    }
    return true;
}

void tearDownAccounts()
{
    auto *users = ZAV::UserModel::instance();
    while (users->numUsers() > 0) {
        // Made anew for each removal and before the call, so it exists while removeAccount runs.
        ModalButtonPress press(QStringLiteral("removeConnectionButton"));
        users->removeAccount(0);
    }
    removeAllAccounts();
}

} // namespace TraySession
