/*
 * Brings programs that need the content of a dehydrated placeholder together with the provider
 * connected for its sync root. connect enters a provider in _connections; requestFetch enters a
 * CloudFetch in _fetches, arms its timeout and runs the provider's callback on a thread of its
 * own. The provider answers through transferData, which writes into the placeholder, and finish
 * settles the outcome when the callback returns, time runs out or the provider leaves. _mutex
 * guards both tables and the timeout, a fetch's own mutex guards its changing state, and where
 * both are held _mutex is taken first.
 */
#include "cloudfetchdispatcher.h"

#include "cloudfetchrequestserver.h"
#include "cloudfiles.h"
#include "cloudplaceholderguard.h"
#include "cloudplaceholderstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAV::Platform {

Q_LOGGING_CATEGORY(lcCloudFetch, "brennicdrive.sync.platform.cloudfiles.fetch", QtInfoMsg)

namespace {

// Transfers must start on this boundary and cover whole blocks, but for the one that ends the
// file.
constexpr qint64 transferAlignment = 4096;

// The mask clears the sign bit, so keys are positive. Zero is drawn again because it stands for no
// key: fetches that fail at once carry it, and slotTimeout tests for it.
qint64 randomKey()
{
    qint64 key = 0;
    while (key == 0)
        key = qint64(QRandomGenerator::system()->generate64() & 0x7fffffffffffffffULL);
    return key;
}

QString executableOf(quint32 pid)
{
    if (pid == 0)
        return {};
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

// The dispatcher's thread and the guards end with the application, before the statics go.
void stopDispatcherThread();
void stopAllGuards();

// Null until worker() has started the thread, which makes stopDispatcherThread do nothing in a
// process that never used the dispatcher.
QThread *&dispatcherThread()
{
    static QThread *thread = nullptr;
    return thread;
}

void stopAllGuards()
{
    CloudFetchDispatcher::instance().stopGuards();
}

void stopDispatcherThread()
{
    if (QThread *thread = dispatcherThread()) {
        thread->quit();
        thread->wait();
    }
}

// Returns a descriptor, or -1 with errno set. O_NOFOLLOW makes the open fail when the last part of
// the path is a symbolic link. Only EACCES leads to the second attempt, and only for a file the
// user owns, as its mode has to be changed for that.
int openForWriting(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 || errno != EACCES)
        return fd;
    // The system writes a read-only placeholder all the same: its mode is the user's choice,
    // not a lock against the content the file should have.
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    struct stat st
    { };
    if (::lstat(native.constData(), &st) != 0 || st.st_uid != ::geteuid())
        return -1;
    // Access is checked when a file is opened, so the descriptor keeps its write access after the
    // mode is put back. A file of mode 0444 is 0644 just for the open, then 0444 again.
    if (::chmod(native.constData(), st.st_mode | S_IWUSR) != 0)
        return -1;
    fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    // Kept because the chmod that restores the mode may overwrite errno, which transferData
    // returns to the provider.
    const int error = errno;
    ::chmod(native.constData(), st.st_mode & 07777);
    errno = error;
    return fd;
}

} // namespace

CloudFetchDispatcher &CloudFetchDispatcher::instance()
{
    static CloudFetchDispatcher dispatcher;
    return dispatcher;
}

// Starts the dispatcher's thread on first use and returns the object that lives there, the target
// for work that needs its event loop. It locks _mutex, which is not recursive, so no caller may
// hold that lock.
QObject *CloudFetchDispatcher::worker()
{
    QMutexLocker lock(&_mutex);
    if (_worker)
        return _worker;
    _thread = new QThread;
    _thread->setObjectName(QStringLiteral("cloudfiles-dispatcher"));
    _worker = new QObject;
    _worker->moveToThread(_thread);
    QObject::connect(_thread, &QThread::finished, _worker, &QObject::deleteLater);
    _thread->start();
    dispatcherThread() = _thread;
    if (QCoreApplication::instance()) {
        // Qt runs post routines in the reverse of the order they were added: the guards stop
        // first, while the dispatcher's thread is still running.
        qAddPostRoutine(stopDispatcherThread);
        qAddPostRoutine(stopAllGuards);
    }
    return _worker;
}

// Gives the provider's code its own thread, so a callback that blocks for a whole download holds
// up neither the requester nor the timers on the dispatcher's thread. Call it without _mutex held,
// as it goes through worker().
void CloudFetchDispatcher::runCallback(const QString &name, std::function<void()> call)
{
    QThread *thread = QThread::create(std::move(call));
    thread->setObjectName(name);
    // The thread object is deleted by the dispatcher's loop once its work has returned.
    thread->moveToThread(worker()->thread());
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

qint32 CloudFetchDispatcher::connect(const CloudSyncRootEntry &root,
                                     const CloudCallbackRegistration *callbacks, void *context,
                                     quint32 flags, CloudConnectionKey *key)
{
    if (!key)
        return EINVAL;
    Connection connection;
    connection.root = root;
    connection.context = context;
    connection.flags = flags;
    // The caller's array ends with an entry of type None; a null array registers no callbacks. The
    // entries are copied, so the array need not outlive the call.
    for (const CloudCallbackRegistration *entry = callbacks;
         entry && entry->type != CloudCallbackType::None; ++entry) {
        connection.callbacks.push_back(*entry);
    }

    // Fetched before the block below, since worker() takes the same lock.
    QObject *dispatcherWorker = worker();
    {
        QMutexLocker lock(&_mutex);
        // A root has one provider at a time. The check and the insert share one lock, so two
        // simultaneous calls for the same path cannot both succeed.
        for (const Connection &other : std::as_const(_connections)) {
            if (other.root.path == root.path)
                return CloudProviderAlreadyConnected;
        }
        connection.key = randomKey();
        connection.guard = std::make_shared<CloudPlaceholderGuard>(root.path);
        _connections.insert(connection.key, connection);
    }

    // Other programs of the user reach the provider through a socket of the root.
    CloudFetchRequestServer *server = nullptr;
    const QString rootPath = root.path;
    // The server is created on the dispatcher's thread so that it belongs to that thread's event
    // loop. The call blocks until this is done, which is why connect must not run on the
    // dispatcher's thread: it would wait for itself. A server that fails to start does not fail
    // the connection; the pointer just stays null.
    QMetaObject::invokeMethod(
        dispatcherWorker,
        [&server, dispatcherWorker, rootPath] {
            server = new CloudFetchRequestServer(rootPath, dispatcherWorker);
            if (!server->start()) {
                delete server;
                server = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    {
        QMutexLocker lock(&_mutex);
        // Looked up again because the lock was free while the server started, and the connection
        // may have been removed meanwhile.
        auto it = _connections.find(connection.key);
        if (it != _connections.end())
            it->requestServer = server;
    }
    *key = connection.key;
    qCInfo(lcCloudFetch) << "Provider connected to" << root.path;
    return 0;
}

qint32 CloudFetchDispatcher::disconnect(CloudConnectionKey key)
{
    Connection connection;
    QList<std::shared_ptr<CloudFetch>> outstanding;
    {
        QMutexLocker lock(&_mutex);
        auto it = _connections.find(key);
        if (it == _connections.end())
            return CloudProviderNotConnected;
        // Copied before the erase, as the callbacks and the context are still needed to call off
        // the fetches. Once the entry is gone, providerFetch turns away further transfers with
        // this key.
        connection = it.value();
        _connections.erase(it);
        for (const auto &fetch : std::as_const(_fetches)) {
            if (fetch->connectionKey() == key)
                outstanding.append(fetch);
        }
    }
    // Gone before this returns: a program that asks from now on hears that nobody provides.
    if (QPointer<CloudFetchRequestServer> server = connection.requestServer) {
        // Deleted on the thread it lives on, waiting for the result, so disconnect must not be
        // called from that thread either. The QPointer is null if the server went away before the
        // call ran, and deleting null does nothing.
        QMetaObject::invokeMethod(
            worker(), [server] { delete server.data(); }, Qt::BlockingQueuedConnection);
    }
    // What the provider was still fetching is called off; the provider cannot send any more.
    for (const auto &fetch : std::as_const(outstanding)) {
        runCancel(connection, fetch);
        finish(fetch, CloudProviderNotConnected);
    }
    qCInfo(lcCloudFetch) << "Provider disconnected from" << connection.root.path;
    return 0;
}

bool CloudFetchDispatcher::isConnected(const QString &rootPath)
{
    QMutexLocker lock(&_mutex);
    for (const Connection &connection : std::as_const(_connections)) {
        if (connection.root.path == rootPath)
            return true;
    }
    return false;
}

CloudCallbackFunction CloudFetchDispatcher::callbackOf(const Connection &connection,
                                                       CloudCallbackType type) const
{
    for (const CloudCallbackRegistration &entry : connection.callbacks) {
        if (entry.type == type)
            return entry.function;
    }
    return nullptr;
}

// Describes the fetch to the provider. The path is relative to the root unless the connection
// asked for full ones: with root /home/me/Cloud, the file /home/me/Cloud/a/b.txt becomes /a/b.txt,
// leading slash included. If the placeholder's record cannot be read, fileIdentity keeps its
// default and the callback still runs.
CloudCallbackInfo CloudFetchDispatcher::callbackInfo(const Connection &connection,
                                                     const CloudFetch &fetch,
                                                     const CloudProcessInfo &requester) const
{
    CloudCallbackInfo info;
    info.connectionKey = connection.key;
    info.callbackContext = connection.context;
    info.normalizedPath = fetch.path();
    if (!(connection.flags & CloudConnectRequireFullFilePath))
        info.normalizedPath = fetch.path().mid(connection.root.path.size());
    info.transferKey = fetch.transferKey();
    info.fileSize = fetch.fileSize();
    CloudPlaceholderRecord record;
    if (CloudPlaceholderStore::read(connection.root.backend, connection.root.path, fetch.path(),
                                    &record)
        == 0) {
        info.fileIdentity = record.fileIdentity;
    }
    if (connection.flags & CloudConnectRequireProcessInfo) {
        info.processInfo = requester;
        // What the requester left out is filled in from its process id; the application id then
        // falls back to the file name of the executable.
        if (info.processInfo.imagePath.isEmpty())
            info.processInfo.imagePath = executableOf(requester.processId);
        if (info.processInfo.applicationId.isEmpty())
            info.processInfo.applicationId = QFileInfo(info.processInfo.imagePath).fileName();
    }
    return info;
}

// Never returns null: a request that cannot start, or needs no provider, yields a fetch that is
// already finished, so callers handle every outcome through CloudFetch. Such a fetch has key 0 and
// is not entered in _fetches.
std::shared_ptr<CloudFetch> CloudFetchDispatcher::requestFetch(const QString &path,
                                                               const CloudProcessInfo &requester,
                                                               qint64 offset, qint64 length)
{
    const QString cleanPath = CloudSyncRootTable::cleanPath(path);
    const auto failed = [&cleanPath](qint32 result) {
        auto fetch = std::make_shared<CloudFetch>(0, cleanPath, 0, 0);
        fetch->_finished = true;
        fetch->_result = result;
        return fetch;
    };

    CloudSyncRootEntry root;
    if (!CloudSyncRootTable::instance().findRoot(cleanPath, &root))
        return failed(CloudNotUnderSyncRoot);
    struct stat st
    { };
    if (::lstat(QFile::encodeName(cleanPath).constData(), &st) != 0)
        return failed(errno);
    CloudPlaceholderRecord record;
    if (const qint32 result
        = CloudPlaceholderStore::read(root.backend, root.path, cleanPath, &record, &st)) {
        return failed(result);
    }
    // What is on the disk already needs nobody.
    if (!record.dehydrated || !S_ISREG(st.st_mode))
        return failed(0);

    Connection connection;
    std::shared_ptr<CloudFetch> fetch;
    {
        // Held from the search for a running fetch to the insert, so two programs opening the same
        // file cannot start two fetches, and disconnect either finds the new fetch in the table or
        // has already removed its connection.
        QMutexLocker lock(&_mutex);
        // One fetch per file: a second program that opens it waits for the same one.
        for (const auto &running : std::as_const(_fetches)) {
            // The second requester's offset and length are not used here: it shares the outcome of
            // the first request, which succeeds only when the whole file has arrived.
            if (running->path() == cleanPath && !running->isFinished())
                return running;
        }
        bool found = false;
        for (const Connection &candidate : std::as_const(_connections)) {
            if (candidate.root.path == root.path) {
                connection = candidate;
                found = true;
            }
        }
        if (!found)
            return failed(CloudProviderNotConnected);
        if (!callbackOf(connection, CloudCallbackType::FetchData))
            return failed(CloudFetchRefused);
        fetch = std::make_shared<CloudFetch>(randomKey(), cleanPath, qint64(st.st_size),
                                             connection.key);
        // Taken before any content is written, because writing changes the modification time;
        // finish passes it to completeHydration.
        fetch->_mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        _fetches.insert(fetch->transferKey(), fetch);
    }

    const CloudTransferKey key = fetch->transferKey();
    const int timeout = fetchTimeout();
    // The timer needs a thread with an event loop, which the calling thread may lack. It captures
    // the key rather than the fetch, so it does not keep a finished fetch in memory until it
    // fires.
    QMetaObject::invokeMethod(worker(), [this, key, timeout] {
        QTimer::singleShot(timeout, worker(), [this, key] { slotTimeout(key); });
    });
    // A negative length asks for as many bytes as the file is long.
    startFetch(connection, fetch, requester, offset, length < 0 ? qint64(st.st_size) : length);
    return fetch;
}

void CloudFetchDispatcher::startFetch(const Connection &connection,
                                      const std::shared_ptr<CloudFetch> &fetch,
                                      const CloudProcessInfo &requester, qint64 offset,
                                      qint64 length)
{
    const CloudCallbackFunction callback = callbackOf(connection, CloudCallbackType::FetchData);
    const CloudCallbackInfo info = callbackInfo(connection, *fetch, requester);
    CloudCallbackParameters parameters;
    parameters.requiredFileOffset = offset;
    parameters.requiredLength = length;
    qCInfo(lcCloudFetch) << "Fetching" << fetch->path() << "from the provider, transfer" << Qt::hex
                         << fetch->transferKey();
    // The callback's return ends the fetch: everything must have been transferred by then, as data
    // handed over later is refused. The lambda holds the fetch by shared pointer, so it lives on
    // even if the requester drops it. requestFetch has already checked that the callback exists.
    runCallback(QStringLiteral("cloudfiles-fetch"), [this, callback, info, parameters, fetch] {
        callback(&info, &parameters);
        finish(fetch, 0);
    });
}

// Only notifies the provider, and does nothing if it registered no cancel callback. The fetch
// itself is left as it is, so whoever calls this decides whether to finish it.
void CloudFetchDispatcher::runCancel(const Connection &connection,
                                     const std::shared_ptr<CloudFetch> &fetch)
{
    const CloudCallbackFunction callback
        = callbackOf(connection, CloudCallbackType::CancelFetchData);
    if (!callback)
        return;
    const CloudCallbackInfo info = callbackInfo(connection, *fetch, CloudProcessInfo());
    runCallback(QStringLiteral("cloudfiles-cancel"), [callback, info] {
        CloudCallbackParameters parameters;
        callback(&info, &parameters);
    });
}

qint32 CloudFetchDispatcher::cancelFetch(CloudTransferKey transferKey)
{
    Connection connection;
    std::shared_ptr<CloudFetch> fetch;
    {
        QMutexLocker lock(&_mutex);
        fetch = _fetches.value(transferKey);
        if (!fetch || fetch->isFinished())
            return CloudTransferUnknown;
        auto it = _connections.find(fetch->connectionKey());
        if (it == _connections.end())
            return CloudProviderNotConnected;
        connection = it.value();
    }
    // The fetch stays open after this; its result comes when the fetch callback returns, time runs
    // out or the provider disconnects.
    runCancel(connection, fetch);
    return 0;
}

void CloudFetchDispatcher::slotTimeout(CloudTransferKey transferKey)
{
    Connection connection;
    std::shared_ptr<CloudFetch> fetch;
    {
        QMutexLocker lock(&_mutex);
        fetch = _fetches.value(transferKey);
        // Nothing is found when the fetch ended in time, since finish removes it from the table.
        // This is the usual case.
        if (!fetch)
            return;
        connection = _connections.value(fetch->connectionKey());
    }
    if (fetch->isFinished())
        return;
    qCWarning(lcCloudFetch) << "The provider did not deliver" << fetch->path() << "in time";
    // Finished before the provider is told, so waiting programs are released first and late data
    // is refused. The connection is a default one if the provider has left meanwhile, and then
    // there is nobody to notify.
    finish(fetch, CloudTransferTimedOut);
    if (connection.key != 0)
        runCancel(connection, fetch);
}

// The first call decides the result and later ones return at once, which matters because the
// callback's thread, the timeout and disconnect can all arrive here. A forcedResult of 0 does not
// mean success, but that the result follows from what was delivered.
void CloudFetchDispatcher::finish(const std::shared_ptr<CloudFetch> &fetch, qint32 forcedResult)
{
    QList<std::function<void(qint32)>> callbacks;
    qint32 result = 0;
    {
        QMutexLocker lock(&fetch->_mutex);
        if (fetch->_finished)
            return;
        result = forcedResult;
        // Needs both no reported failure and full coverage. A file of 10000 bytes with only 0→8192
        // covered ends as CloudFetchUnsuccessful, although no transfer failed.
        if (result == 0 && (fetch->_providerFailed || !fetch->fullyCoveredLocked())) {
            result = fetch->_providerStatus == cloudStatusNetworkUnavailable
                ? qint32(CloudFetchServerUnreachable)
                : qint32(CloudFetchUnsuccessful);
        }
        // Remembered before the descriptor is reset, as completeHydration is told whether the file
        // was opened for writing.
        const bool written = fetch->_fd >= 0;
        if (written) {
            ::close(fetch->_fd);
            fetch->_fd = -1;
        }
        // Runs before _finished is set and with the fetch locked, so no transfer can write during
        // it, and a waiter that sees the fetch finished finds this step done.
        CloudFiles::completeHydration(fetch->path(), fetch->fileSize(), fetch->_mtimeNs,
                                      result == 0, written);
        fetch->_finished = true;
        fetch->_result = result;
        // Taken out under the lock and called after it is released, so a callback may use the
        // fetch or make a new request without blocking on a lock held here.
        callbacks.swap(fetch->_finishedCallbacks);
        fetch->_finishedCondition.wakeAll();
    }
    {
        // Locked only after the fetch's mutex is released. requestFetch asks isFinished() while
        // holding _mutex, so taking them the other way round here could deadlock.
        QMutexLocker lock(&_mutex);
        _fetches.remove(fetch->transferKey());
    }
    if (result == 0)
        qCInfo(lcCloudFetch) << "Hydrated" << fetch->path();
    else
        qCWarning(lcCloudFetch) << "Fetch of" << fetch->path()
                                << "failed:" << CloudFiles::errorText(result);
    for (const auto &callback : std::as_const(callbacks))
        callback(result);
}

// Resolves the two keys a provider passes in. A transfer that belongs to another connection is
// reported as unknown, so a provider reaches only its own fetches. On failure the result is null
// and status says why.
std::shared_ptr<CloudFetch> CloudFetchDispatcher::providerFetch(CloudConnectionKey connectionKey,
                                                                CloudTransferKey transferKey,
                                                                qint32 *status)
{
    QMutexLocker lock(&_mutex);
    if (!_connections.contains(connectionKey)) {
        *status = CloudProviderNotConnected;
        return {};
    }
    std::shared_ptr<CloudFetch> fetch = _fetches.value(transferKey);
    if (!fetch || fetch->connectionKey() != connectionKey) {
        *status = CloudTransferUnknown;
        return {};
    }
    *status = 0;
    return fetch;
}

// Takes one block from the provider. A return of 0 means the call was accepted, not that the file
// is complete: a reported failure also returns 0 and takes effect when finish runs.
qint32 CloudFetchDispatcher::transferData(CloudConnectionKey connectionKey,
                                          CloudTransferKey transferKey, qint32 completionStatus,
                                          const char *buffer, qint64 offset, qint64 length)
{
    qint32 status = 0;
    const std::shared_ptr<CloudFetch> fetch = providerFetch(connectionKey, transferKey, &status);
    if (!fetch)
        return status;

    QMutexLocker lock(&fetch->_mutex);
    if (fetch->_finished)
        return CloudTransferTimedOut;
    // Recorded before the checks below, so transfers() also lists blocks that are then refused.
    fetch->_transfers.append({offset, length, completionStatus});
    if (completionStatus != 0) {
        // The first failure's status is kept, since finish derives the result from it; later ones
        // do not replace it. One failure fails the fetch, even if the missing range is sent again.
        if (!fetch->_providerFailed)
            fetch->_providerStatus = completionStatus;
        fetch->_providerFailed = true;
        return 0;
    }
    if (!buffer || offset < 0 || length < 0 || offset + length > fetch->fileSize())
        return CloudTransferOutOfRange;
    // In a file of 10000 bytes, offset 0 with length 8192 passes, and so does 8192 with 1808,
    // which ends the file. Offset 0 with length 5000 is misaligned.
    if (offset % transferAlignment != 0
        || (length % transferAlignment != 0 && offset + length != fetch->fileSize())) {
        return CloudTransferMisaligned;
    }
    // Opened at the first block that passes the checks and kept for the rest, so a fetch that
    // delivers nothing never opens the file. finish closes it.
    if (fetch->_fd < 0) {
        fetch->_fd = openForWriting(fetch->path());
        if (fetch->_fd < 0)
            return errno;
    }
    qint64 written = 0;
    // pwrite may store fewer bytes than asked, so the loop continues from where it stopped. A call
    // interrupted by a signal is repeated.
    while (written < length) {
        const ssize_t n
            = ::pwrite(fetch->_fd, buffer + written, size_t(length - written), offset + written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += n;
    }
    // Reached only when the whole block is written. A block that failed halfway stays uncovered,
    // and the fetch cannot succeed unless the range is sent again.
    fetch->addCoverageLocked(offset, length);
    return 0;
}

qint32 CloudFetchDispatcher::reportProgress(CloudConnectionKey connectionKey,
                                            CloudTransferKey transferKey, qint64 total,
                                            qint64 completed)
{
    qint32 status = 0;
    const std::shared_ptr<CloudFetch> fetch = providerFetch(connectionKey, transferKey, &status);
    if (!fetch)
        return status;
    QMutexLocker lock(&fetch->_mutex);
    fetch->_progress.append({total, completed});
    return 0;
}

// Releases the guards but leaves the connections in the table. They are moved to a local list so
// that this function's references go only after _mutex is free.
void CloudFetchDispatcher::stopGuards()
{
    QList<std::shared_ptr<CloudPlaceholderGuard>> guards;
    {
        QMutexLocker lock(&_mutex);
        for (Connection &connection : _connections)
            guards.append(std::exchange(connection.guard, nullptr));
    }
    // Each waits for its thread, outside the lock.
    guards.clear();
}

// Applies to fetches requested from now on; a timer already handed the old value keeps it.
void CloudFetchDispatcher::setFetchTimeout(int milliseconds)
{
    QMutexLocker lock(&_mutex);
    _timeoutMs = milliseconds;
}

int CloudFetchDispatcher::fetchTimeout()
{
    QMutexLocker lock(&_mutex);
    return _timeoutMs;
}

} // namespace ZAV::Platform
