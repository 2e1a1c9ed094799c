/*
 * Runs the services that hang on an account: user id lookup, direct editors, push notifications,
 * user status, client status reports and file locks. The account calls in when it is created or
 * when its credentials or capabilities change, and results go back mostly as signals emitted on
 * the account itself. The setup methods read the capabilities from the account, so these must be
 * replaced before capabilitiesChanged() is called. The in-progress table of lock requests lasts
 * across calls and keeps two equal requests for one path from running at once.
 */
#include "services/accountservices.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "account/directeditor.h"
#include "creds/abstractcredentials.h"
#include "network/deletejob.h"
#include "network/jsonapijob.h"
#include "network/webdavjobs.h"
#include "ocs/lockfilejobs.h"
#include "ocs/ocsuserstatusconnector.h"
#include "services/clientstatusreporting.h"
#include "services/pushnotifications.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "utility.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkReply>

namespace ZAV {

namespace {
// In milliseconds: 1000 * 60 * 2 = 120000, two minutes between losing the connection and the next
// attempt.
constexpr int pushNotificationsReconnectInterval = 1000 * 60 * 2;

// For log output. A value the enum does not name has no key, which gives an empty string.
QString lockStatusName(SyncFileItem::LockStatus status)
{
    return QString::fromLatin1(QMetaEnum::fromType<SyncFileItem::LockStatus>().valueToKey(status));
}
} // namespace

AccountServices::AccountServices(Account *account)
    : QObject(account)
    , _account(account)
{
    _pushNotificationsReconnectTimer.setInterval(pushNotificationsReconnectInterval);
    connect(&_pushNotificationsReconnectTimer, &QTimer::timeout, this,
            &AccountServices::trySetupPushNotifications);
}

AccountServices::~AccountServices()
{
    qDeleteAll(_directEditors);
}

// Null for a null account, and also while the account holds no services, so callers have to check
// the result.
AccountServices *AccountServices::of(const Account *account)
{
    return account ? account->_services.get() : nullptr;
}

void AccountServices::accountCreated()
{
    setupUserStatusConnector();
}

void AccountServices::credentialsChanged()
{
    if (auto credentials = _account->credentials()) {
        // The unique connection keeps the slot from running twice per signal when this is called
        // again with the same credentials object.
        connect(credentials, &AbstractCredentials::fetched, this,
                &AccountServices::slotCredentialsFetched, Qt::UniqueConnection);
    }
    trySetupPushNotifications();
}

void AccountServices::capabilitiesChanged()
{
    // The new capabilities hold no editors: the old ones are nobody's any more.
    for (auto editor : std::as_const(_directEditors))
        editor->deleteLater();
    // deleteLater() only queues the deletion, so the pointers must leave the list now; otherwise
    // the destructor could delete the same editors a second time.
    _directEditors.clear();

    setupUserStatusConnector();
    trySetupPushNotifications();
    trySetupClientStatusReporting();
}

// The job is already started when it is returned, so the caller connects to its signals
// afterwards.
SimpleNetworkJob *AccountServices::sendRequest(const QByteArray &verb, const QUrl &url,
                                               QNetworkRequest req, QIODevice *data)
{
    auto job = new SimpleNetworkJob(_account->sharedFromThis());
    job->startRequest(verb, url, req, data);
    return job;
}

// Every path that completes ends in credentialsFetched, even when the user id could not be read,
// so whoever waits for that signal is not left hanging. With a stored user id it is emitted inside
// this call, otherwise after the server's answer.
void AccountServices::slotCredentialsFetched()
{
    // The stored user: the getter falls back to the login name, which is not the user id.
    if (!_account->property("davUser").toString().isEmpty()) {
        qCDebug(lcAccount) << "User id already fetched.";
        emit _account->credentialsFetched(_account->credentials());
        return;
    }

    qCDebug(lcAccount) << "User id not set. Fetch it.";
    const auto fetchUserNameJob
        = new JsonApiJob(_account->sharedFromThis(), QStringLiteral("/ocs/v1.php/cloud/user"));
    connect(fetchUserNameJob, &JsonApiJob::jsonReceived, this,
            [this, fetchUserNameJob](const QJsonDocument &json, int statusCode) {
                fetchUserNameJob->deleteLater();
                // 100 is the success code of version 1 of the OCS interface, not an HTTP status.
                if (statusCode != 100) {
                    qCWarning(lcAccount)
                        << "Could not fetch user id. Login will probably not work.";
                    emit _account->credentialsFetched(_account->credentials());
                    return;
                }

                const auto objData = json.object()
                                         .value(QStringLiteral("ocs"))
                                         .toObject()
                                         .value(QStringLiteral("data"))
                                         .toObject();
                const auto userId = objData.value(QStringLiteral("id")).toString(QString());
                // Set before the signal goes out, so receivers already see the user id. If the
                // answer has no id, an empty string is set.
                _account->setDavUser(userId);
                emit _account->credentialsFetched(_account->credentials());
            });
    fetchUserNameJob->start();
    // The account's own request: it must not keep the account alive.
    fetchUserNameJob->holdAccountWeakly();
}

void AccountServices::fetchDirectEditors(const QUrl &directEditingURL,
                                         const QString &directEditingETag)
{
    if (directEditingURL.isEmpty() || directEditingETag.isEmpty())
        return;

    // The ETag is never recorded: capabilities are replaced whole, and their editors with
    // them, so a new capabilities answer needs the editors again even when nothing changed.
    if (_lastDirectEditingETag != directEditingETag) {
        auto job
            = new JsonApiJob(_account->sharedFromThis(),
                             QStringLiteral("ocs/v2.php/apps/files/api/v1/directEditing"), this);
        connect(job, &JsonApiJob::jsonReceived, this, &AccountServices::slotDirectEditingRecieved);
        job->start();
        job->holdAccountWeakly();
    }
}

// Missing or mistyped levels in the answer turn into empty objects, so an unexpected document just
// means that the loop does not run and no editor is added.
void AccountServices::slotDirectEditingRecieved(const QJsonDocument &json)
{
    const auto data = json.object()
                          .value(QStringLiteral("ocs"))
                          .toObject()
                          .value(QStringLiteral("data"))
                          .toObject();
    const auto editors = data.value(QStringLiteral("editors")).toObject();

    for (auto it = editors.constBegin(); it != editors.constEnd(); ++it) {
        const auto editor = it.value().toObject();

        const QString id = editor.value(QStringLiteral("id")).toString();
        const QString name = editor.value(QStringLiteral("name")).toString();
        // Tested before the editor is created, so a skipped entry leaves nothing to free.
        if (id.isEmpty() || name.isEmpty())
            continue;

        auto directEditor = new DirectEditor(id, name);
        // The list is what owns the editor; the capabilities are only given the pointer further
        // down, after the MIME types have been filled in.
        _directEditors.append(directEditor);

        const auto mimeTypes = editor.value(QStringLiteral("mimetypes")).toArray();
        for (const auto &mimeType : mimeTypes)
            directEditor->addMimetype(mimeType.toString().toLatin1());

        const auto optionalMimeTypes = editor.value(QStringLiteral("optionalMimetypes")).toArray();
        for (const auto &mimeType : optionalMimeTypes)
            directEditor->addOptionalMimetype(mimeType.toString().toLatin1());

        // The account hands its capabilities out read-only; editors are the one addition the
        // value takes after it was made.
        const_cast<Capabilities &>(_account->capabilities()).addDirectEditor(directEditor);
    }
}

// The outcome is only logged: the caller gets neither a return value nor a signal.
void AccountServices::deleteAppToken()
{
    // Below the server's URL, not below the WebDAV root the job's path form would use.
    const QUrl url
        = Utility::concatUrlPath(_account->url(), QStringLiteral("/ocs/v2.php/core/apppassword"));
    const auto deleteAppTokenJob = new DeleteJob(_account->sharedFromThis(), url);
    connect(deleteAppTokenJob, &SimpleFileJob::finishedSignal, this, [this](QNetworkReply *reply) {
        if (!qobject_cast<DeleteJob *>(sender())) {
            qCWarning(lcAccount) << "The sender is not a DeleteJob instance.";
            return;
        }
        // Without an HTTP answer the attribute is missing and becomes 0, so a broken connection is
        // logged as a failure with code 0.
        const auto httpCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (httpCode != 200) {
            qCWarning(lcAccount) << "AppToken remove failed for user: " << _account->displayName()
                                 << " with code: " << httpCode;
        } else {
            qCInfo(lcAccount) << "AppToken for user: " << _account->displayName()
                              << " has been removed.";
        }
    });
    deleteAppTokenJob->start();
}

// Reached from credential changes, capability changes and the reconnect timer. Stopping the timer
// first makes each firing stand for one attempt; a further lost connection or failed
// authentication starts it again through disablePushNotifications().
void AccountServices::trySetupPushNotifications()
{
    _pushNotificationsReconnectTimer.stop();

    if (!_account->capabilities().availablePushNotifications())
        return;

    qCInfo(lcAccount) << "Try to setup push notifications";

    // The object is created and connected once and then reused. Connecting on each attempt would
    // make every signal arrive several times.
    if (!_pushNotifications) {
        _pushNotifications = std::make_unique<PushNotifications>(_account, _account);

        connect(_pushNotifications.get(), &PushNotifications::ready, this, [this]() {
            _pushNotificationsReconnectTimer.stop();
            emit _account->pushNotificationsReady(_account);
        });
        connect(_pushNotifications.get(), &PushNotifications::connectionLost, this,
                &AccountServices::disablePushNotifications);
        connect(_pushNotifications.get(), &PushNotifications::authenticationFailed, this,
                &AccountServices::disablePushNotifications);
    }
    // Harmless on a running object: it starts over.
    _pushNotifications->setup();
}

void AccountServices::disablePushNotifications()
{
    qCInfo(lcAccount)
        << "Disable push notifications object because authentication failed or connection lost";
    if (!_pushNotifications)
        return;
    if (!_pushNotifications->isReady())
        emit _account->pushNotificationsDisabled(_account);
    // Starting a running timer would begin its interval anew, so a series of failures could keep
    // pushing the next attempt back.
    if (!_pushNotificationsReconnectTimer.isActive())
        _pushNotificationsReconnectTimer.start();
}

void AccountServices::setPushNotificationsReconnectInterval(int interval)
{
    _pushNotificationsReconnectTimer.setInterval(interval);
}

// Replaces the connector on each call, so whoever took one from userStatusConnector() earlier
// still holds the old object and should ask again after a capability change.
void AccountServices::setupUserStatusConnector()
{
    const AccountPtr account = _account->sharedFromThis();
    // sharedFromThis() gives null while no shared pointer owns the account, and the connector
    // needs a shared one. In that case the present connector, if there is one, stays.
    if (!account)
        return;

    _userStatusConnector = std::make_shared<OcsUserStatusConnector>(account);
    connect(_userStatusConnector.get(), &UserStatusConnector::userStatusFetched, _account,
            &Account::userStatusChanged);
    connect(_userStatusConnector.get(), &UserStatusConnector::serverUserStatusChanged, _account,
            &Account::serverUserStatusChanged);
    connect(_userStatusConnector.get(), &UserStatusConnector::messageCleared, _account,
            &Account::userStatusChanged);

    // Fetched after the connections are made, so the first status already reaches the account.
    _userStatusConnector->fetchUserStatus();
}

std::shared_ptr<UserStatusConnector> AccountServices::userStatusConnector() const
{
    return _userStatusConnector;
}

void AccountServices::releaseUserStatusConnector()
{
    _userStatusConnector.reset();
}

// Follows the capability in both directions: switched off, the reporter is destroyed; switched on,
// an existing reporter is kept rather than rebuilt.
void AccountServices::trySetupClientStatusReporting()
{
    if (!_account->capabilities().isClientStatusReportingEnabled()) {
        _clientStatusReporting.reset();
        return;
    }

    if (!_clientStatusReporting)
        _clientStatusReporting = std::make_unique<ClientStatusReporting>(_account);
}

// Does nothing while reporting is switched off, so callers need not check the capability.
void AccountServices::reportClientStatus(ClientStatusReportingStatus status) const
{
    if (_clientStatusReporting)
        _clientStatusReporting->reportClientStatus(status);
}

// Returns whether a request was started, not whether it succeeded. The result comes later through
// the account's signals and through answer, which may be empty. When false is returned, answer is
// not called.
bool AccountServices::setLockFileState(const QString &serverRelativePath,
                                       const QString &remoteSyncRootPrefix,
                                       const QString &localSyncFolderPath, const QString &etag,
                                       SyncJournalDb *const journal,
                                       const SyncFileItem::LockStatus lockStatus,
                                       const SyncFileItem::LockOwnerType lockOwnerType,
                                       const LockFileAnswer &answer)
{
    // The subscript creates an empty list for a path seen for the first time. Requests are told
    // apart by path and status: a second lock request for a path is refused while the first runs,
    // but an unlock request for it is let through.
    auto &lockStatusJobInProgress = _lockStatusChangeInprogress[serverRelativePath];
    if (lockStatusJobInProgress.contains(lockStatus)) {
        qCWarning(lcAccount) << "Already running a job with lockStatus:"
                             << lockStatusName(lockStatus) << " for: " << serverRelativePath;
        return false;
    }
    lockStatusJobInProgress.push_back(lockStatus);

    auto job = new LockFileJob(_account->sharedFromThis(), journal, serverRelativePath,
                               remoteSyncRootPrefix, localSyncFolderPath, etag, lockStatus,
                               lockOwnerType);
    connect(job, &LockFileJob::finishedWithoutError, this,
            [this, serverRelativePath, lockStatus, answer]() {
                // The entry is removed before anyone is told, so a receiver can send the same
                // request again straight from its handler. The error path keeps the same order.
                removeLockStatusChangeInprogress(serverRelativePath, lockStatus);
                emit _account->lockFileSuccess();
                if (answer)
                    answer(true, QString());
            });
    connect(job, &LockFileJob::finishedWithError, this,
            [lockStatus, serverRelativePath, this, answer](
                const int httpErrorCode, const QString &errorString, const QString &lockOwnerName) {
                removeLockStatusChangeInprogress(serverRelativePath, lockStatus);
                // Drops the leading slash for display: "/Docs/a.txt" is shown as "Docs/a.txt".
                const QString shownPath = serverRelativePath.mid(1);
                QString errorMessage;
                // 423 is HTTP's "Locked". It is tested before the kind of request, so an unlock
                // refused with 423 also names the lock's owner instead of giving the general
                // unlock error.
                if (httpErrorCode == 423) {
                    errorMessage = QCoreApplication::translate("ZAV::Account",
                                                               "File %1 is already locked by %2.")
                                       .arg(shownPath, lockOwnerName);
                } else if (lockStatus == SyncFileItem::LockStatus::LockedItem) {
                    errorMessage = QCoreApplication::translate(
                                       "ZAV::Account", "Lock operation on %1 failed with error %2")
                                       .arg(shownPath, errorString);
                } else {
                    errorMessage
                        = QCoreApplication::translate("ZAV::Account",
                                                      "Unlock operation on %1 failed with error %2")
                              .arg(shownPath, errorString);
                }
                emit _account->lockFileError(errorMessage);
                if (answer)
                    answer(false, errorMessage);
            });
    job->start();
    return true;
}

// Answers from the journal without asking the server, so it is as current as the last record
// written. A failed read counts as unlocked.
SyncFileItem::LockStatus AccountServices::fileLockStatus(SyncJournalDb *const journal,
                                                         const QString &folderRelativePath) const
{
    SyncJournalFileRecord record;
    if (journal->getFileRecord(folderRelativePath, &record))
        return record._lockstate._locked ? SyncFileItem::LockStatus::LockedItem
                                         : SyncFileItem::LockStatus::UnlockedItem;
    return SyncFileItem::LockStatus::UnlockedItem;
}

// Judges by the journal's record alone. A failed read gives false; after that the type of owner
// decides: an app lock is never released from here, a user lock only by the same user, a token
// lock only with a known token.
bool AccountServices::fileCanBeUnlocked(SyncJournalDb *const journal,
                                        const QString &folderRelativePath) const
{
    SyncJournalFileRecord record;
    if (!journal->getFileRecord(folderRelativePath, &record))
        return false;

    switch (static_cast<SyncFileItem::LockOwnerType>(record._lockstate._lockOwnerType)) {
    case SyncFileItem::LockOwnerType::AppLock:
        qCDebug(lcAccount) << folderRelativePath << "cannot be unlocked: app lock";
        return false;
    case SyncFileItem::LockOwnerType::UserLock:
        // Compared with the user id, not the display name: a lock held by "anna" can be released
        // only when davUser() is "anna" too.
        if (record._lockstate._lockOwnerId != _account->davUser()) {
            qCDebug(lcAccount) << folderRelativePath << "cannot be unlocked: user lock from"
                               << record._lockstate._lockOwnerId;
            return false;
        }
        return true;
    case SyncFileItem::LockOwnerType::TokenLock:
        if (record._lockstate._lockToken.isEmpty()) {
            qCDebug(lcAccount) << folderRelativePath
                               << "cannot be unlocked: token lock without known token";
            return false;
        }
        return true;
    }
    // Reached only when the stored number matches none of the three owner types, since the cast
    // does not check it.
    return true;
}

// Undoes the entry made by setLockFileState(). With lock and unlock both pending for a path,
// removing the lock leaves the unlock listed; once that is gone too, the path itself is erased, so
// the table holds no finished paths.
void AccountServices::removeLockStatusChangeInprogress(const QString &serverRelativePath,
                                                       const SyncFileItem::LockStatus lockStatus)
{
    const auto foundLockStatusJobInProgress = _lockStatusChangeInprogress.find(serverRelativePath);
    if (foundLockStatusJobInProgress == _lockStatusChangeInprogress.end())
        return;
    foundLockStatusJobInProgress.value().removeAll(lockStatus);
    if (foundLockStatusJobInProgress.value().isEmpty())
        _lockStatusChangeInprogress.erase(foundLockStatusJobInProgress);
}

} // namespace ZAV
