#pragma once

#include "accountstate.h"
#include "fakeserverhandler.h"
#include "folder.h"
#include "folderdefinition.h"
#include "folderhost.h"
#include "servertree.h"
#include "syncjournalfilerecord.h"

#include <QList>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace ZAV {
class FolderMan;
}

// What the user was told (the logger's messages for the user) while it lives.
class GuiLogRecorder
{
public:
    GuiLogRecorder();
    QStringList messages() const;
    // "title: text" each.
    QStringList titledMessages() const;
    void clear() { _spy.clear(); }

private:
    QSignalSpy _spy;
};

// The folder manager's share of what a folder asks, as the tests need it: the folders it
// holds, and a record of every request. With runScheduled set it starts a scheduled folder
// soon after, one run at a time, as the scheduler does.
class TestFolderHost : public ZAV::FolderHost
{
    Q_OBJECT

public:
    using FolderHost::FolderHost;

    const QMap<QString, ZAV::Folder *> &map() const override { return folders; }
    void scheduleFolder(ZAV::Folder *folder) override;
    void scheduleFolderForImmediateSync(ZAV::Folder *folder) override;
    // Un-pauses the folder and runs it now, or right after its current run.
    void forceSyncForFolder(ZAV::Folder *folder) override;
    void setSyncEnabled(bool enabled) override { syncEnabledCalls.append(enabled); }
    void unregisterFromShell(const QString &alias) override { unregistered.append(alias); }

    void slotScheduleETagJob(const QString &alias, ZAV::RequestEtagJob *job) override;
    void slotSyncOnceFileUnlocks(const QString &path) override { filesToWatch.append(path); }

    ZAV::Folder::Map folders;
    QList<ZAV::Folder *> scheduled;
    QList<ZAV::Folder *> scheduledImmediately;
    QList<ZAV::Folder *> forced;
    QList<bool> syncEnabledCalls;
    QStringList unregistered;
    QStringList filesToWatch;
    int etagJobs = 0;
    bool runScheduled = false;

signals:
    void folderScheduled(ZAV::Folder *folder);
};

// Folders of one account of the test server in process (no sockets) over real local folders
// in a temporary directory, with real journals and a real configuration file. The account is
// connected through the real connection check.
class FolderFixture
{
public:
    FolderFixture();
    ~FolderFixture();

    FakeServer::FakeServerHandler &handler() { return *_handler; }
    FakeServer::ServerTree &remote() { return _handler->tree(); }
    ZAV::AccountPtr account() const;
    ZAV::AccountState *accountState() const { return _accountState.data(); }
    ZAV::AccountStatePtr accountStatePtr() const { return _accountState; }
    TestFolderHost &host() { return *_host; }

    // Runs the account's connection check to its end; true when it is connected.
    bool connectAccount();
    // Hands the server's capabilities (after a test changed them) to the account.
    void refreshCapabilities();

    // A path below the temporary directory; local folders live in it.
    QString path(const QString &relative = QString()) const;
    // A definition of a folder in the local folder `name` (made when missing) for the server
    // path, with its default journal name.
    ZAV::FolderDefinition definition(const QString &alias, const QString &name,
                                     const QString &targetPath = QStringLiteral("/"),
                                     ZAV::Vfs::Mode mode = ZAV::Vfs::Off) const;
    // A folder as the folder manager makes one (its backend from the definition's mode),
    // registered with the host. It goes with the fixture.
    ZAV::Folder *addFolder(const ZAV::FolderDefinition &definition);
    // Takes the folder off the host and deletes it.
    void removeFolder(ZAV::Folder *folder);

    // Queues and starts a run as the scheduler does, and waits for syncFinished; false when it
    // did not come in time.
    static bool runFolder(ZAV::Folder *folder, int timeoutMs = 30000);
    // Lets the watcher's late reports of the test's own writes arrive and any run they
    // schedule end, so that a check reads the state the folder stays in.
    static bool settle(ZAV::FolderMan *folderMan, ZAV::Folder *folder, int timeoutMs = 60000);
    // The folder's journal record of the path; invalid when there is none.
    static ZAV::SyncJournalFileRecord record(ZAV::Folder *folder, const QString &path);
    // The backend's pin state of the path as a number, -1 when it has none.
    static int pinState(ZAV::Folder *folder, const QString &path);
    // Local changes carry a modification time of their own, a day in the past and growing.
    void writeLocal(ZAV::Folder *folder, const QString &relative, const QByteArray &content);

    // The account's settings, positioned in its group (as the folder reads them).
    std::unique_ptr<QSettings> accountSettings() const;

private:
    QTemporaryDir _dir;
    std::unique_ptr<FakeServer::FakeServerHandler> _handler;
    ZAV::AccountStatePtr _accountState;
    std::unique_ptr<TestFolderHost> _host;
    QList<ZAV::Folder *> _folders;
    qint64 _nextMtime = 0;
};
