#pragma once

#include "cloudfetch.h"
#include "cloudfilestypes.h"
#include "cloudsyncroottable.h"

#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QThread;

namespace ZAV::Platform {

class CloudFetchRequestServer;
class CloudPlaceholderGuard;

// The system's half of the Cloud Files stand-in: the connections of providers to their sync
// roots, and the fetches that call a provider back for a placeholder's content. Callbacks
// run on threads of their own (each with an event loop), never on the caller's; the data a
// provider sends lands in the file, and a fetch that delivered the whole file leaves it
// hydrated. A fetch that the provider does not finish in time is cancelled, so that no
// program waits for ever. While a provider is connected, a guard keeps the root's dehydrated
// placeholders shut. Timers and the request servers of other programs live on one
// thread of the dispatcher. Thread-safe.
class CloudFetchDispatcher
{
public:
    static CloudFetchDispatcher &instance();

    qint32 connect(const CloudSyncRootEntry &root, const CloudCallbackRegistration *callbacks,
                   void *context, quint32 flags, CloudConnectionKey *key);
    qint32 disconnect(CloudConnectionKey key);
    bool isConnected(const QString &rootPath);

    std::shared_ptr<CloudFetch> requestFetch(const QString &path, const CloudProcessInfo &requester,
                                             qint64 offset, qint64 length);
    qint32 cancelFetch(CloudTransferKey transferKey);

    qint32 transferData(CloudConnectionKey connectionKey, CloudTransferKey transferKey,
                        qint32 completionStatus, const char *buffer, qint64 offset, qint64 length);
    qint32 reportProgress(CloudConnectionKey connectionKey, CloudTransferKey transferKey,
                          qint64 total, qint64 completed);

    void setFetchTimeout(int milliseconds);
    int fetchTimeout();

    // The application ends: the guards of the connected roots stop while the rest still stands.
    void stopGuards();

private:
    struct Connection
    {
        CloudConnectionKey key = 0;
        CloudSyncRootEntry root;
        std::vector<CloudCallbackRegistration> callbacks;
        void *context = nullptr;
        quint32 flags = 0;
        QPointer<CloudFetchRequestServer> requestServer;
        // Keeps the root's dehydrated placeholders shut while the provider is connected.
        std::shared_ptr<CloudPlaceholderGuard> guard;
    };

    CloudFetchDispatcher() = default;

    // The thread of timers and request servers, started on first use.
    QObject *worker();
    CloudCallbackFunction callbackOf(const Connection &connection, CloudCallbackType type) const;
    CloudCallbackInfo callbackInfo(const Connection &connection, const CloudFetch &fetch,
                                   const CloudProcessInfo &requester) const;
    void runCallback(const QString &name, std::function<void()> call);
    void startFetch(const Connection &connection, const std::shared_ptr<CloudFetch> &fetch,
                    const CloudProcessInfo &requester, qint64 offset, qint64 length);
    void runCancel(const Connection &connection, const std::shared_ptr<CloudFetch> &fetch);
    // Ends a fetch once: the file is hydrated when the provider delivered all of it, and put
    // back to a dehydrated placeholder otherwise.
    void finish(const std::shared_ptr<CloudFetch> &fetch, qint32 forcedResult);
    void slotTimeout(CloudTransferKey transferKey);
    // The running fetch of the provider's connection, or null with the status that says why.
    std::shared_ptr<CloudFetch> providerFetch(CloudConnectionKey connectionKey,
                                              CloudTransferKey transferKey, qint32 *status);

    QMutex _mutex;
    QHash<CloudConnectionKey, Connection> _connections;
    QHash<CloudTransferKey, std::shared_ptr<CloudFetch>> _fetches;
    int _timeoutMs = 60000;
    QThread *_thread = nullptr;
    QObject *_worker = nullptr;
};

} // namespace ZAV::Platform
