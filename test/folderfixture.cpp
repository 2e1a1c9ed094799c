#include "folderfixture.h"

#include "accountservices.h"
#include "configfile.h"
#include "filesystem.h"
#include "folderman.h"
#include "inprocesscredentials.h"
#include "logger.h"
#include "networkjobs.h"
#include "propagateupload.h"
#include "testutils.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace ZAV;
using namespace FakeServer;

namespace {

// The configuration file of these folders lives apart from the user's.
void useTemporaryConfiguration()
{
    static QTemporaryDir configDir(QDir::tempPath()
                                   + QStringLiteral("/tavrel-folder-config-XXXXXX"));
    static const bool set = ConfigFile::setConfDir(configDir.path());
    Q_UNUSED(set)
}

} // namespace

// ---- what the user was told

GuiLogRecorder::GuiLogRecorder()
    : _spy(Logger::instance(), &Logger::guiLog)
{ }

QStringList GuiLogRecorder::messages() const
{
    QStringList texts;
    for (const auto &call : _spy)
        texts.append(call.at(1).toString());
    return texts;
}

QStringList GuiLogRecorder::titledMessages() const
{
    QStringList texts;
    for (const auto &call : _spy)
        texts.append(call.at(0).toString() + QStringLiteral(": ") + call.at(1).toString());
    return texts;
}

// ---- host

void TestFolderHost::scheduleFolder(Folder *folder)
{
    scheduled.append(folder);
    emit folderScheduled(folder);
    if (!runScheduled)
        return;
    QTimer::singleShot(0, folder, [folder] {
        if (folder->canSync() && !folder->isBusy())
            folder->startSync();
    });
}

void TestFolderHost::scheduleFolderForImmediateSync(Folder *folder)
{
    scheduledImmediately.append(folder);
    scheduleFolder(folder);
}

void TestFolderHost::forceSyncForFolder(Folder *folder)
{
    forced.append(folder);
    folder->setSyncPaused(false);
    if (!folder->isBusy()) {
        scheduleFolderForImmediateSync(folder);
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(folder, &Folder::syncFinished, this, [this, folder, connection] {
        disconnect(*connection);
        scheduleFolderForImmediateSync(folder);
    });
}

void TestFolderHost::slotScheduleETagJob(const QString &alias, RequestEtagJob *job)
{
    Q_UNUSED(alias)
    ++etagJobs;
    job->start();
}

// ---- fixture

FolderFixture::FolderFixture()
    : _dir(QDir::tempPath() + QStringLiteral("/tavrel-folder-XXXXXX"))
    , _handler(std::make_unique<FakeServerHandler>())
    , _host(std::make_unique<TestFolderHost>())
{
    useTemporaryConfiguration();
    // Files written by a test are old enough for upload at once, and a folder schedules
    // itself without the wait.
    SyncEngine::minimumFileAgeForUpload = std::chrono::milliseconds(0);
    _nextMtime = QDateTime::currentSecsSinceEpoch() - 24 * 3600;

    // The account would fetch the user's status on its own; the request logs hold only what
    // the folders send.
    _handler->mergeCapabilities(QJsonObject{
        {QStringLiteral("user_status"), QJsonObject{{QStringLiteral("enabled"), false}}}});

    const auto &user = _handler->users().constFirst();
    AccountPtr account = Account::create();
    account->setId(QStringLiteral("1"));
    account->setUrl(QUrl(QStringLiteral("http://tavrel.test")));
    account->setDavUser(user.id.isEmpty() ? user.login : user.id);
    account->setCredentials(new InProcessCredentials(_handler.get(), user.login, user.password));
    // The server lives in this process: no system proxy lookup (libproxy has been seen to throw
    // from its lookup thread when the checks of two fixtures follow each other closely).
    account->setNetworkProxySetting(Account::AccountNetworkProxySetting::AccountSpecificProxy);
    account->setProxyType(QNetworkProxy::NoProxy);
    _accountState = AccountStatePtr(new AccountState(account));
}

FolderFixture::~FolderFixture()
{
    for (Folder *folder : std::as_const(_folders))
        delete folder;
    _folders.clear();
    _host->folders.clear();
    // The account's groups go with the fixture, so the next test starts with none.
    auto settings = ConfigFile::settingsWithGroup(QStringLiteral("Accounts"));
    settings->remove(QString());
    settings->sync();

    // The account goes before its server: what it still has under way ends against the server
    // and not against freed memory. Its user-status connector holds it until released.
    const QPointer<Account> account = _accountState->account().data();
    const QPointer<AccountState> accountState = _accountState.data();
    if (auto *services = AccountServices::of(account.data()))
        services->releaseUserStatusConnector();
    _accountState.reset();
    const QDeadlineTimer deadline(5000);
    while ((account || accountState) && !deadline.hasExpired())
        QTest::qWait(5);
    if (account || accountState)
        qFatal("The fixture's account outlives its server");
}

AccountPtr FolderFixture::account() const
{
    return _accountState->account();
}

bool FolderFixture::connectAccount()
{
    if (_accountState->isConnected())
        return true;
    QSignalSpy changed(_accountState.data(), &AccountState::stateChanged);
    _accountState->checkConnectivity();
    const QDeadlineTimer deadline(10000);
    while (!_accountState->isConnected() && !deadline.hasExpired())
        changed.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    return _accountState->isConnected();
}

void FolderFixture::refreshCapabilities()
{
    account()->setCapabilities(_handler->capabilities().toVariantMap());
}

QString FolderFixture::path(const QString &relative) const
{
    return _dir.path() + QLatin1Char('/') + relative;
}

FolderDefinition FolderFixture::definition(const QString &alias, const QString &name,
                                           const QString &targetPath, Vfs::Mode mode) const
{
    QDir().mkpath(path(name));
    FolderDefinition definition;
    definition.alias = alias;
    definition.localPath = FolderDefinition::prepareLocalPath(path(name));
    definition.targetPath = FolderDefinition::prepareTargetPath(targetPath);
    definition.virtualFilesMode = mode;
    definition.journalPath = definition.defaultJournalPath(account());
    return definition;
}

Folder *FolderFixture::addFolder(const FolderDefinition &definition)
{
    auto *folder = new Folder(definition, _accountState.data(),
                              createVfsOrFallBackToOff(definition.virtualFilesMode));
    _folders.append(folder);
    _host->folders.insert(definition.alias, folder);
    return folder;
}

void FolderFixture::removeFolder(Folder *folder)
{
    _host->folders.remove(folder->alias());
    _folders.removeAll(folder);
    delete folder;
}

bool FolderFixture::runFolder(Folder *folder, int timeoutMs)
{
    QSignalSpy finished(folder, &Folder::syncFinished);
    // As the scheduler does when it queues the folder.
    folder->prepareToSync();
    folder->startSync();
    return finished.wait(timeoutMs);
}

bool FolderFixture::settle(FolderMan *folderMan, Folder *folder, int timeoutMs)
{
    // A folder schedules itself this long after a report of a change.
    QTest::qWait(int(PropagateUploadFileCommon::minimumFileAgeForUpload.count()) + 500);
    return QTest::qWaitFor(
        [folderMan, folder] {
            return !folder->isBusy() && !folderMan->isAnySyncRunning()
                && !folderMan->scheduleQueue().contains(folder);
        },
        timeoutMs);
}

SyncJournalFileRecord FolderFixture::record(Folder *folder, const QString &path)
{
    SyncJournalFileRecord record;
    if (!folder->journalDb()->getFileRecord(path, &record))
        return {};
    return record;
}

int FolderFixture::pinState(Folder *folder, const QString &path)
{
    const auto pin = folder->vfs().pinState(path);
    return pin ? int(*pin) : -1;
}

void FolderFixture::writeLocal(Folder *folder, const QString &relative, const QByteArray &content)
{
    const QString file = folder->path() + relative;
    if (!TestUtils::writeFile(file, content))
        qWarning("Cannot write %s", qPrintable(file));
    FileSystem::setModTime(file, ++_nextMtime);
}

std::unique_ptr<QSettings> FolderFixture::accountSettings() const
{
    return _accountState->settings();
}
