#pragma once

#include "base/syncfileitem.h"
#include "services/clientstatusreportingcommon.h"
#include "services/pushnotifications.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QIODevice;
class QJsonDocument;

namespace ZAV {

class Account;
class ClientStatusReporting;
class DirectEditor;
class SimpleNetworkJob;
class SyncJournalDb;
class UserStatusConnector;

// What an account runs beside itself: the user-id fetch once the credentials are ready, the
// simple request helper, the direct editors, the revocation of the app password, push
// notifications with their retry timer, the user status connector, client status reporting
// and the bookkeeping of lock requests in flight. The account makes one as its child and
// calls the hooks below; results are reported through the account's own signals.
class TAVRELSYNC_EXPORT AccountServices : public QObject
{
    Q_OBJECT

public:
    // Becomes a child of the account, which owns it.
    explicit AccountServices(Account *account);
    ~AccountServices() override;

    // The services of an account, null before the account made them.
    static AccountServices *of(const Account *account);

    // Hooks of the account: once its shared pointer exists, at the end of setCredentials,
    // and at the end of setCapabilities. The account's last member, so the first one it
    // destroys: they talk to the account while they wind down.
    void accountCreated();
    void credentialsChanged();
    void capabilitiesChanged();

    SimpleNetworkJob *sendRequest(const QByteArray &verb, const QUrl &url,
                                  QNetworkRequest req = QNetworkRequest(),
                                  QIODevice *data = nullptr);

    void fetchDirectEditors(const QUrl &directEditingURL, const QString &directEditingETag);

    // Asks the server to revoke the app password the account logs in with.
    void deleteAppToken();

    void trySetupPushNotifications();
    PushNotifications *pushNotifications() const { return _pushNotifications.get(); }
    void setPushNotificationsReconnectInterval(int interval);
    QTimer *pushNotificationsReconnectTimer() { return &_pushNotificationsReconnectTimer; }

    void setupUserStatusConnector();
    std::shared_ptr<UserStatusConnector> userStatusConnector() const;
    // The connector holds the account strongly; the account cannot go while the connector is
    // held here. Whoever removes the account for good calls this, so that it can be freed.
    void releaseUserStatusConnector();

    void trySetupClientStatusReporting();
    void reportClientStatus(ClientStatusReportingStatus status) const;
    bool isClientStatusReportingActive() const { return _clientStatusReporting != nullptr; }

    // The answer of one lock or unlock request: success, or the failure's message.
    using LockFileAnswer = std::function<void(bool success, const QString &errorMessage)>;

    // Sends one lock or unlock request; the account reports its end with lockFileSuccess or
    // lockFileError, and the answer (when given) hears of this request's end alone. False,
    // with no request and no answer, while the same request for the path is under way.
    bool setLockFileState(const QString &serverRelativePath, const QString &remoteSyncRootPrefix,
                          const QString &localSyncFolderPath, const QString &etag,
                          SyncJournalDb *const journal, const SyncFileItem::LockStatus lockStatus,
                          const SyncFileItem::LockOwnerType lockOwnerType,
                          const LockFileAnswer &answer = LockFileAnswer());
    SyncFileItem::LockStatus fileLockStatus(SyncJournalDb *const journal,
                                            const QString &folderRelativePath) const;
    bool fileCanBeUnlocked(SyncJournalDb *const journal, const QString &folderRelativePath) const;

public slots:
    void slotCredentialsFetched();
    void slotDirectEditingRecieved(const QJsonDocument &json);

private slots:
    void removeLockStatusChangeInprogress(const QString &serverRelativePath,
                                          const SyncFileItem::LockStatus lockStatus);

private:
    void disablePushNotifications();

    Account *_account;
    QTimer _pushNotificationsReconnectTimer;
    QString _lastDirectEditingETag;
    // Capabilities do not own their editors; these are the ones of the current capabilities.
    QList<DirectEditor *> _directEditors;
    std::unique_ptr<ClientStatusReporting> _clientStatusReporting;
    std::shared_ptr<UserStatusConnector> _userStatusConnector;
    QHash<QString, QList<SyncFileItem::LockStatus>> _lockStatusChangeInprogress;
    // Last, so destroyed first: the account's child, it talks to the account while it closes.
    std::unique_ptr<PushNotifications> _pushNotifications;
};

} // namespace ZAV
