/*
 * Builds one synced folder against either of two test servers and hides from the tests which one
 * is in use. The constructor makes the server, setUp() connects the account, fills the server tree
 * and runs the folder once, and the accessors branch on which server object exists. Methods that
 * use the folder or the account need a successful setUp() first, since they dereference both.
 * Teardown goes the other way: folder manager, account, server.
 */
#include "filedetailsfixture.h"

#include "accounts/accountmanager.h"
#include "activityservice.h"
#include "folders/folderman.h"
#include "syncjournaldb.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>

using namespace ZAV;

FileDetailsFixture::FileDetailsFixture(Server server)
    : _kind(server)
    , _dir(QDir::tempPath() + QStringLiteral("/tavrel-filedetails-XXXXXX"))
{
    // Registered under its qualified name so that Qt can find the type by that name when a signal
    // carries it.
    qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map");
    if (_kind == Server::InProcess)
        _inProcess = std::make_unique<FolderFixture>();
    else
        _loopback = std::make_unique<DesktopAccountServer>();
}

FileDetailsFixture::~FileDetailsFixture()
{
    // The folder manager goes first, while the account its folders use is still there. _folder
    // only points at what addFolder() returned, so it is cleared rather than deleted.
    _folder = nullptr;
    _folderMan.reset();
    if (_inProcess) {
        AccountManager::instance()->deleteAccount(_inProcess->accountState());
        _inProcess.reset();
    } else {
        _loopbackAccount = {};
        TraySession::tearDownAccounts();
        _loopback.reset();
    }
}

FakeServer::FakeServerHandler &FileDetailsFixture::server()
{
    return _inProcess ? _inProcess->handler() : _loopback->handler();
}

AccountState *FileDetailsFixture::accountState() const
{
    return _inProcess ? _inProcess->accountState() : _loopbackAccount.state.data();
}

AccountPtr FileDetailsFixture::account() const
{
    // Gives a null pointer while there is no account state, so callers before setUp() get nothing
    // instead of a crash here.
    return accountState() ? accountState()->account() : AccountPtr();
}

void FileDetailsFixture::refreshCapabilities()
{
    account()->setCapabilities(server().capabilities().toVariantMap());
}

QString FileDetailsFixture::path(const QString &relative) const
{
    return _dir.path() + QLatin1Char('/') + relative;
}

FolderDefinition FileDetailsFixture::definition(const QString &alias, const QString &name,
                                                const QString &targetPath, Vfs::Mode mode) const
{
    if (_inProcess)
        return _inProcess->definition(alias, name, targetPath, mode);
    // Only the loopback case gets here. The directory is made before the definition names it, and
    // the journal path is asked for last, once the definition has its local path, target path and
    // mode.
    QDir().mkpath(path(name));
    FolderDefinition definition;
    definition.alias = alias;
    definition.localPath = FolderDefinition::prepareLocalPath(path(name));
    definition.targetPath = FolderDefinition::prepareTargetPath(targetPath);
    definition.virtualFilesMode = mode;
    definition.journalPath = definition.defaultJournalPath(account());
    return definition;
}

bool FileDetailsFixture::setUp()
{
    // Merged in before the account connects, so the tests find the activity app offered without
    // calling refreshCapabilities().
    server().mergeCapabilities(QJsonObject{
        {QStringLiteral("activity"),
         QJsonObject{{QStringLiteral("apiv2"), QJsonArray{QStringLiteral("filters")}}}}});
    if (_inProcess) {
        if (!_inProcess->connectAccount()) {
            qWarning("The account did not connect");
            return false;
        }
        AccountManager::instance()->addAccountState(_inProcess->accountStatePtr());
    } else if (!_loopbackAccount.setUp(*_loopback)) {
        return false;
    }

    auto &tree = remote();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    FakeServer::ServerItem &file
        = tree.insertFile(QStringLiteral("Team/Docs/a.txt"), "hello world", now - 7200);
    file.tags = QStringList{QStringLiteral("draft"), QStringLiteral("q3")};
    file.systemTags = {{QStringLiteral("Finance"),
                        {{QStringLiteral("id"), QStringLiteral("7")},
                         {QStringLiteral("can-assign"), QStringLiteral("true")}}}};
    file.lock.locked = true;
    file.lock.ownerDisplayName = QStringLiteral("Anna");
    file.lock.owner = QStringLiteral("anna");
    file.lock.time = now;
    // Half an hour and 30 seconds: up to 30 seconds of syncing still leave 30 whole minutes, and a
    // slower run shows 29.
    file.lock.timeout = 1830;
    tree.find(QStringLiteral("Team/Docs"))->tags = QStringList{QStringLiteral("shared-drive")};
    tree.insertFile(QStringLiteral("Team/Docs/b.txt"), "b", now - 600);

    _folderMan = std::make_unique<FolderMan>();
    _folder = _folderMan->addFolder(
        accountState(),
        definition(QStringLiteral("sync"), QStringLiteral("Sync"), QStringLiteral("/Team")));
    // The order matters: local() dereferences _folder, so the null check must come first. The last
    // check makes sure that the run really brought the file down.
    if (!_folder || !FolderFixture::runFolder(_folder)
        || !QFile::exists(local(QStringLiteral("Docs/a.txt")))) {
        qWarning("The folder did not sync");
        return false;
    }
    // Drops the requests of connecting and syncing, so a test counts only those it caused itself.
    server().clearRequestLog();
    return true;
}

QString FileDetailsFixture::local(const QString &relative) const
{
    return _folder->cleanPath() + QLatin1Char('/') + relative;
}

quint64 FileDetailsFixture::fileIdOf(const QString &serverPath)
{
    const FakeServer::ServerItem *item = remote().find(serverPath);
    // 0 stands for a path that the server does not have.
    return item ? item->fileId : 0;
}

// Replaces the activities of the file. For file id 7 the recent ones get ids 7500, 7499 and so on,
// one to n hours old, and the old ones 7100, 7099 and so on, from 40 days back. Ids thus fall with
// age, and stay distinct for up to 400 recent entries.
void FileDetailsFixture::setActivities(quint64 fileId, int recent, int old)
{
    QJsonArray activities;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < recent; ++i)
        activities.append(FakeServer::ActivityService::activity(
            qint64(fileId * 1000 + 500 - i), now.addSecs(-3600 * (i + 1)),
            QStringLiteral("file_changed"), QStringLiteral("Recent %1").arg(i)));
    for (int i = 0; i < old; ++i)
        activities.append(FakeServer::ActivityService::activity(
            qint64(fileId * 1000 + 100 - i), now.addDays(-40 - i), QStringLiteral("file_changed"),
            QStringLiteral("Old %1").arg(i)));
    server().fileActivities().setActivities(server().defaultUser(), fileId, activities);
}

// The path is relative to the folder's root. Etag and permissions are fixed values, as callers
// vary only the path, type, file id and lock.
bool FileDetailsFixture::writeRecord(Folder *folder, const QString &path, ItemType type,
                                     const QByteArray &fileId, const SyncJournalFileLockInfo &lock)
{
    SyncJournalFileRecord record;
    record._path = path.toUtf8();
    record._type = type;
    record._fileId = fileId;
    record._etag = "etag";
    record._modtime = QDateTime::currentSecsSinceEpoch();
    record._remotePerm = RemotePermissions::fromDbValue("WDNVR");
    record._lockstate = lock;
    return bool(folder->journalDb()->setFileRecord(record));
}
