#pragma once

#include "desktopaccountfixture.h"
#include "folderfixture.h"
#include "folders/folderdefinition.h"
#include "traysession.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace ZAV {
class Folder;
class FolderMan;
} // namespace ZAV

// A sync folder for the tests of a file's details: the local folder "Sync" bound to the server
// folder "/Team" of an account of the test server, run once, held by a real folder manager,
// the account known to the account manager (activity rows name it). The server holds "Docs"
// (tag "shared-drive") with "a.txt" (11 bytes, two hours old, tags "draft" and "q3", the system
// tag "Finance", locked by Anna for the next half hour) and "b.txt", and offers the activity app.
//
// The server is in process for the models' tests. For tests in the program's own QML set-up it
// is reached over loopback, with the account in the program's account list as TraySession has
// it (whose tray users keep their accounts to the end of the program).
class FileDetailsFixture
{
public:
    enum class Server { InProcess, Loopback };

    explicit FileDetailsFixture(Server server = Server::InProcess);
    ~FileDetailsFixture();

    // False (with a warning) when the folder could not be set up and run.
    bool setUp();

    FakeServer::FakeServerHandler &server();
    FakeServer::ServerTree &remote() { return server().tree(); }
    ZAV::AccountState *accountState() const;
    ZAV::AccountPtr account() const;
    ZAV::FolderMan &folderMan() { return *_folderMan; }
    ZAV::Folder *folder() const { return _folder; }

    // Hands the server's capabilities (after a test changed them) to the account.
    void refreshCapabilities();
    // A path below the temporary folder (outside any sync folder unless it names one).
    QString path(const QString &relative) const;
    // A definition of a folder in the local folder `name` (made when missing).
    ZAV::FolderDefinition definition(const QString &alias, const QString &name,
                                     const QString &targetPath,
                                     ZAV::Vfs::Mode mode = ZAV::Vfs::Off) const;

    // The local path of a path below the folder.
    QString local(const QString &relative) const;
    // The server's numeric id of a path below the user's files.
    quint64 fileIdOf(const QString &serverPath);
    // The file's activities on the server, newest first: `recent` within the last hours
    // ("Recent 0" ...), then `old` more than a month old ("Old 0" ...).
    void setActivities(quint64 fileId, int recent, int old);
    // A record of the folder's journal as a run would leave it.
    bool writeRecord(ZAV::Folder *folder, const QString &path, ItemType type,
                     const QByteArray &fileId, const ZAV::SyncJournalFileLockInfo &lock = {});

private:
    Server _kind;
    std::unique_ptr<FolderFixture> _inProcess;
    std::unique_ptr<DesktopAccountServer> _loopback;
    TraySession::Account _loopbackAccount;
    QTemporaryDir _dir;
    std::unique_ptr<ZAV::FolderMan> _folderMan;
    ZAV::Folder *_folder = nullptr;
};
