#pragma once

#include "accounts/accountstate.h"
#include "desktopaccountfixture.h"
#include "tray/activity.h"

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>

#include <memory>

namespace ZAV {
class Folder;
class FolderMan;
class User;
} // namespace ZAV

// The program's own QML set-up in a test: the module's types and singletons as the GUI object
// registers them, the tray's pieces joined as the application joins them (the real account
// list, apps list, tray host and tray users), and engines made by the tray host with its import
// paths and image providers. Accounts come from the account manager on the test server over
// loopback, so their tray users are the account list's own.
namespace TraySession {

// Registers the types and joins the pieces, once per process.
void setUp();

// An engine of the tray host's making; the host keeps only the last one made.
class Engine
{
public:
    Engine();
    ~Engine();
    QQmlApplicationEngine &operator*() const { return *_engine; }
    QQmlApplicationEngine *operator->() const { return _engine; }
    QQmlApplicationEngine *get() const { return _engine; }

private:
    // The host makes its engine as a child of the one it is given.
    std::unique_ptr<QQmlApplicationEngine> _holder;
    QPointer<QQmlApplicationEngine> _engine;
};

// An account of the test server, added to the account manager and connected, whose tray user
// is the account list's current one, once its first fetch of notifications is over (so that no
// answer of it lands in a test).
class Account
{
public:
    // Empty: no account could be made (a warning says why).
    bool setUp(DesktopAccountServer &server);
    ZAV::AccountStatePtr state;
    QPointer<ZAV::User> user;
};

// A sync folder of the account from the server's root into the local folder (made when
// missing), held by the folder manager; null when it cannot be added.
ZAV::Folder *addFolder(ZAV::FolderMan &folderMan, const ZAV::AccountStatePtr &state,
                       const QString &localPath);

// A chat message of the account's room as a notification row, with its reply action: a reply
// to it goes to that room, answering that message.
ZAV::Activity chatNotification(qint64 id, const QString &accountName, const QString &token,
                               const QString &messageId);

// Every account gone from the manager and the list (the removal box answered), no hooks left
// open for the next test's user.
void tearDownAccounts();

} // namespace TraySession
