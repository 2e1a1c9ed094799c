// Changes on the server: the root ETag poll of folders without push notifications, one ETag
// request at a time, and the files push of the accounts that have it.
#include "folders/folderman.h"

#include "account/capabilities.h"
#include "config/configfile.h"
#include "network/webdavjobs.h"
#include "services/accountservices.h"
#include "services/pushnotifications.h"

namespace ZAV {

namespace {

PushNotifications *readyPushClient(const Account *account)
{
    if (!account)
        return nullptr;
    if (!account->capabilities().availablePushNotifications().testFlag(PushNotificationType::Files))
        return nullptr;
    auto *services = AccountServices::of(account);
    PushNotifications *push = services ? services->pushNotifications() : nullptr;
    return push && push->isReady() ? push : nullptr;
}

} // namespace

bool FolderMan::pushNotificationsFilesReady(const Account *account) const
{
    return readyPushClient(account) != nullptr;
}

void FolderMan::slotEtagPollTimerTimeout()
{
    qCInfo(lcFolderMan) << "Etag poll timer timeout";
    const auto folders = _folderMap.values();
    qCInfo(lcFolderMan) << "Folders to sync:" << folders.size();

    QList<Folder *> polled;
    for (Folder *folder : folders) {
        if (!pushNotificationsFilesReady(folder->accountState()->account().data()))
            polled.append(folder);
    }
    qCInfo(lcFolderMan) << "Number of folders that don't use push notifications:" << polled.size();
    for (Folder *folder : std::as_const(polled))
        runEtagJobIfPossible(folder);
}

void FolderMan::runEtagJobIfPossible(Folder *folder)
{
    const auto pollInterval = ConfigFile().remotePollInterval().count();
    qCInfo(lcFolderMan) << "Run etag job on folder" << folder;
    if (!folder)
        return;
    if (folder->isBusy()) {
        qCInfo(lcFolderMan) << "Can not run etag job: Sync is running";
        return;
    }
    if (_syncQueue.contains(folder)) {
        qCInfo(lcFolderMan) << "Can not run etag job: Folder is already scheduled";
        return;
    }
    if (_pausedFolders.contains(folder)) {
        qCInfo(lcFolderMan) << "Can not run etag job: Folder is disabled";
        return;
    }
    if (folder->etagJob() || folder->isBusy() || !folder->canSync()) {
        qCInfo(lcFolderMan) << "Can not run etag job: Folder is busy";
        return;
    }
    if (pushNotificationsFilesReady(folder->accountState()->account().data())
        || folder->msecSinceLastSync() >= pollInterval) {
        QMetaObject::invokeMethod(folder, "slotRunEtagJob", Qt::QueuedConnection);
        return;
    }
    qCInfo(lcFolderMan) << "Can not run etag job: Polltime not reached";
}

void FolderMan::slotScheduleETagJob(const QString &alias, RequestEtagJob *job)
{
    Q_UNUSED(alias)
    connect(job, &QObject::destroyed, this, &FolderMan::slotEtagJobDestroyed);
    QMetaObject::invokeMethod(this, "slotRunOneEtagJob", Qt::QueuedConnection);
}

void FolderMan::slotEtagJobDestroyed(QObject *object)
{
    Q_UNUSED(object)
    QMetaObject::invokeMethod(this, "slotRunOneEtagJob", Qt::QueuedConnection);
}

void FolderMan::slotRunOneEtagJob()
{
    if (_runningEtagJob)
        return;

    Folder *folder = nullptr;
    for (Folder *candidate : std::as_const(_folderMap)) {
        if (RequestEtagJob *job = candidate->etagJob()) {
            folder = candidate;
            _runningEtagJob = job;
            break;
        }
    }
    if (!folder) {
        if (!isAnySyncRunning() && _restartRequested)
            qCDebug(lcFolderMan) << "On this platform we do not restart.";
        return;
    }
    qCDebug(lcFolderMan) << "Scheduling" << folder->remoteUrl().toString()
                         << "to check remote ETag";
    _runningEtagJob->start();
}

void FolderMan::slotScheduleAppRestart()
{
    _restartRequested = true;
    qCInfo(lcFolderMan) << "Application restart requested!";
}

void FolderMan::slotSetupPushNotifications(const Folder::Map &map)
{
    for (Folder *folder : map) {
        const AccountPtr account = folder->accountState()->account();
        slotConnectToPushNotifications(account.data());
        connect(account.data(), &Account::pushNotificationsReady, this,
                &FolderMan::slotConnectToPushNotifications, Qt::UniqueConnection);
    }
}

void FolderMan::slotConnectToPushNotifications(Account *account)
{
    PushNotifications *push = readyPushClient(account);
    if (!push)
        return;
    qCInfo(lcFolderMan) << "Push notifications ready";
    connect(push, &PushNotifications::filesChanged, this,
            &FolderMan::slotProcessFilesPushNotification, Qt::UniqueConnection);
}

void FolderMan::slotProcessFilesPushNotification(Account *account)
{
    qCInfo(lcFolderMan) << "Got files push notification for account"
                        << (account ? account->displayName() : QString());
    for (Folder *folder : std::as_const(_folderMap)) {
        if (folder->accountState()->account().data() != account)
            continue;
        qCInfo(lcFolderMan) << "Schedule folder" << folder << "for sync";
        scheduleFolder(folder);
    }
}

} // namespace ZAV
