/*
 * Ties sync folders to the Windows Cloud Files platform: registers and connects sync roots,
 * answers requests for file content and manages placeholders on disk. The platform calls in on
 * threads of its own, so a fetch posts its work to the backend and sleeps in a local event loop;
 * the content then comes over a local socket and goes to the platform in blocks. Both sides meet
 * in a ProviderChannel, whose mutex guards the backend pointer and the list of waiting fetches.
 * connectSyncRoot creates that channel, and forgetContext has to run before the backend is
 * destroyed.
 */
#include "cfapiwrapper.h"

#include "config/theme.h"
#include "filesystembase.h"
#include "hydrationjob.h"
#include "platform/localsocketguard.h"
#include "platform/useraccount.h"
#include "utility.h"
#include "utilitysystem.h"
#include "vfs_cfapi.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>

namespace ZAV {

// Info is the default threshold: the many qCDebug lines below stay silent until logging rules
// enable this category.
Q_LOGGING_CATEGORY(lcCfApiWrapper, "brennicdrive.sync.vfs.cfapi.wrapper", QtInfoMsg)

namespace CfApiWrapper {

// Below the machine root. Each sync root has a subkey here, named by createSyncRootRegistryKeys
// and searched by prefix when roots are looked up or removed.
const char syncRootManagerKey[]
    = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager";

namespace {

using namespace ZAV::Platform;

// Transfers to the platform are cut to multiples of this; only the piece that ends the content may
// be shorter.
constexpr qint64 blockSize = 4096;
// Bounds each connection attempt and also the wait for the job to close its content socket, so a
// silent peer cannot hold the callback thread for ever.
constexpr int socketConnectTimeoutMs = 30000;

const QString thumbnailProviderClsid = QStringLiteral("{6FF9B5B6-389F-444A-9FDD-A286C36EA079}");
const QString customStateHandlerClsid = QStringLiteral("{1E62D59A-6EA4-476C-B707-4A32E88ED822}");

const RegistryKey machineRoot()
{
    return RegistryKey(RegistryScope::LocalMachine);
}

// System messages usually end in a line break, which would split a log line. The loop takes off
// one character per pass, so "\r\n" needs two.
QString errorText(qint32 status)
{
    QString text = CloudFiles::errorText(status);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

// An empty result means the user could not be determined; the registry functions then give up,
// since both key names and value names are built from it.
QString windowsSid()
{
    return currentUserSecurityId();
}

// The file identity of a placeholder: the file id as UTF-16 with its terminating zero.
QByteArray fileIdentity(const QByteArray &fileId)
{
    // utf16() guarantees a terminating zero, hence the + 1: an id of 5 characters gives (5 + 1) *
    // 2 = 12 bytes. The byte array copies them, so the identity outlives the string.
    QString text = QString::fromUtf8(fileId);
    QByteArray identity(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
    quint64 length = quint64(identity.size());
    identity.truncate(int(Utility::convertSizeToDWORD(length)));
    return identity;
}

// Unix seconds become Windows file time, which counts steps of 100 ns from the year 1601: modtime
// 1 lies 10,000,000 steps after modtime 0.
qint64 fileTimeOf(qint64 modtime)
{
    Utility::LargeIntegerFileTime time;
    Utility::UnixTimeToLargeIntegerFiletime(modtime, &time);
    return time.quadPart();
}

// The server knows a single time, so all four take it. Attributes are not set here; a caller that
// creates an entry fills them in itself.
CloudFsMetadata metadataOf(qint64 modtime, qint64 size)
{
    CloudFsMetadata metadata;
    metadata.creationTime = fileTimeOf(modtime);
    metadata.lastAccessTime = metadata.creationTime;
    metadata.lastWriteTime = metadata.creationTime;
    metadata.changeTime = metadata.creationTime;
    metadata.fileSize = size;
    return metadata;
}

// Shared by the functions that refuse a modtime below 1, so that the refusal reads the same
// wherever it comes from.
QString invalidModtimeError(const QString &path, qint64 modtime)
{
    return QStringLiteral("Could not update metadata due to invalid modification time for %1: %2")
        .arg(path)
        .arg(modtime);
}

// ---- sync-root registry key

bool createSyncRootRegistryKeys(const QString &providerName, const QString &folderAlias,
                                const QString &navigationPaneClsid, const QString &displayName,
                                const QString &accountDisplayName, const QString &syncRootPath)
{
    const QString sid = windowsSid();
    if (sid.isEmpty()) {
        qCWarning(lcCfApiWrapper) << "Failed to set Registry keys for shell integration, as "
                                     "windowsSid is empty. Progress bar will not work.";
        return false;
    }

    // The name reads provider!sid!account!folder. isAnySyncRoot and deleteSyncRootRegistryKey find
    // the key by the front part of it, so the order and the separators must stay the same in all
    // three. Passing the four strings to one arg() call keeps a % inside a name from being taken
    // for a placeholder.
    const QString keyName
        = QStringLiteral("%1!%2!%3!%4").arg(providerName, sid, accountDisplayName, folderAlias);
    const QString key = QLatin1String(syncRootManagerKey) + QLatin1Char('\\') + keyName;
    const quint32 flags = Theme::instance()->enforceVirtualFilesSyncFolder() ? 2 : 34;
    // The ",0" picks the first icon inside the program file, by the usual Windows notation for
    // icon resources.
    const QString icon
        = QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) + QStringLiteral(",0");

    // One registry value to write. The sub key is part of it because the user's root path lives
    // one level deeper than the rest.
    struct Value
    {
        QString subKey;
        QString name;
        RegistryValueType type;
        QVariant value;
    };
    const QList<Value> values = {
        {key, QStringLiteral("Flags"), RegistryValueType::DWord, flags},
        {key, QStringLiteral("DisplayNameResource"), RegistryValueType::ExpandString, displayName},
        {key, QStringLiteral("IconResource"), RegistryValueType::ExpandString, icon},
        {key + QStringLiteral("\\UserSyncRoots"), sid, RegistryValueType::String,
         QDir::toNativeSeparators(syncRootPath)},
        {key, QStringLiteral("CustomStateHandler"), RegistryValueType::String,
         customStateHandlerClsid},
        {key, QStringLiteral("ThumbnailProvider"), RegistryValueType::String,
         thumbnailProviderClsid},
        {key, QStringLiteral("NamespaceCLSID"), RegistryValueType::String, navigationPaneClsid},
    };
    // All or nothing: the first value that cannot be written ends the loop, and the key goes with
    // whatever was stored before it.
    for (const Value &value : values) {
        if (!Utility::registrySetKeyValue(machineRoot(), value.subKey, value.name, value.type,
                                          value.value)) {
            qCWarning(lcCfApiWrapper) << "Failed to set Registry keys for shell integration. "
                                         "Progress bar will not work.";
            // A store that refused the first value has no key to take away.
            if (Utility::registryKeyExists(machineRoot(), key))
                Utility::registryDeleteKeyTree(machineRoot(), key);
            return false;
        }
    }
    qCInfo(lcCfApiWrapper) << "Successfully set Registry keys for shell integration at:" << key
                           << ". Progress bar will work.";
    return true;
}

bool deleteSyncRootRegistryKey(const QString &syncRootPath, const QString &providerName,
                               const QString &accountDisplayName)
{
    const QString parent = QLatin1String(syncRootManagerKey);
    // Without the parent there is nothing to remove, which counts as success.
    if (!Utility::registryKeyExists(machineRoot(), parent))
        return true;

    const QString sid = windowsSid();
    if (sid.isEmpty()) {
        qCWarning(lcCfApiWrapper) << "Failed to delete Registry key for shell integration on path"
                                  << syncRootPath << ". Because windowsSid is empty.";
        return false;
    }

    const QString prefix = QStringLiteral("%1!%2!%3").arg(providerName, sid, accountDisplayName);
    // Names are gathered first and deleted after the walk, because removing subkeys during an
    // enumeration would shift the ones still to come.
    QStringList matching;
    Utility::registryWalkSubKeys(machineRoot(), parent,
                                 [&](const RegistryKey &, const QString &subKeyName) {
                                     if (subKeyName.startsWith(prefix))
                                         matching.append(subKeyName);
                                 });
    bool result = true;
    for (const QString &name : std::as_const(matching)) {
        const QString rootsKey
            = parent + QLatin1Char('\\') + name + QStringLiteral("\\UserSyncRoots\\");
        // The value is named after the user's SID, as createSyncRootRegistryKeys wrote it. A key
        // without such a value yields an invalid QVariant and is left alone.
        const QVariant value = Utility::registryGetKeyValue(machineRoot(), rootsKey, sid);
        // Only the key of this very folder goes; another account's keys may share the prefix.
        if (value.isValid() && value.toString() == syncRootPath)
            result
                = Utility::registryDeleteKeyTree(machineRoot(), parent + QLatin1Char('\\') + name);
    }
    return result;
}

// ---- the road from the platform's callback threads to the backend

// A fetch callback waits in an event loop of its own for the backend. The backend may go away
// meanwhile (its folder is removed, the program quits): it then wakes every waiting fetch,
// which ends with a failure, and nothing is posted to it any more.
struct FetchWait
{
    // Belongs to the waiting thread. Other threads may reach it only while this wait is in its
    // channel's list, with the mutex held.
    QEventLoop *loop = nullptr;
    // Set by a finalization on the main thread.
    bool finalized = false;
    // Starts as a failure, so a wait that ends without an answer is not taken for a success.
    int finalizeResult = HydrationJob::Error;
    bool serverUnreachable = false;
};

// The meeting point of one backend and the fetches running for it. The mutex guards both members
// below; vfs turns null once, in forgetContext, and is not set again. A backend connected
// afterwards gets a new channel.
struct ProviderChannel
{
    QMutex mutex;
    VfsCfApi *vfs = nullptr;
    QSet<FetchWait *> waits;
};

// Guards the map of channels, not what is inside a channel: that has its own mutex. No function
// here holds both at a time.
QMutex &channelsMutex()
{
    static QMutex mutex;
    return mutex;
}

// Shared ownership lets a running fetch keep its channel after forgetContext has taken it out of
// the map. Access only with channelsMutex() held.
QHash<VfsCfApi *, std::shared_ptr<ProviderChannel>> &channels()
{
    static QHash<VfsCfApi *, std::shared_ptr<ProviderChannel>> all;
    return all;
}

// Creates the channel on first use and returns the same one afterwards, so connecting a second
// time with the same backend does not separate it from its waiting fetches.
std::shared_ptr<ProviderChannel> channelFor(VfsCfApi *vfs)
{
    QMutexLocker lock(&channelsMutex());
    auto &channel = channels()[vfs];
    if (!channel) {
        channel = std::make_shared<ProviderChannel>();
        channel->vfs = vfs;
    }
    return channel;
}

// The platform hands back a bare pointer that may be out of date. It is only compared, not
// dereferenced, until a channel still in the map matches; otherwise the result is null.
std::shared_ptr<ProviderChannel> channelOfContext(void *context)
{
    QMutexLocker lock(&channelsMutex());
    for (const auto &channel : std::as_const(channels())) {
        if (channel.get() == context)
            return channel;
    }
    return {};
}

// Posts the call to the backend's thread; false when the backend is gone.
template<typename Function>
bool postToVfs(ProviderChannel &channel, Function function)
{
    // Held across the check and the posting, so forgetContext cannot slip in between and leave a
    // call addressed to a backend that is going away. The mutex is not recursive: callers must not
    // hold it.
    QMutexLocker lock(&channel.mutex);
    if (!channel.vfs)
        return false;
    VfsCfApi *vfs = channel.vfs;
    // Queued even if the caller is on the backend's thread, so function never runs under the lock.
    // It is copied into the event and must own what it uses, or check that it still exists.
    return QMetaObject::invokeMethod(
        vfs, [vfs, function] { function(vfs); }, Qt::QueuedConnection);
}

// A wait is registered before anything that may end it is posted, so that an answer that comes
// at once still finds it; false when the backend is gone already.
bool beginWait(ProviderChannel &channel, FetchWait &wait)
{
    QMutexLocker lock(&channel.mutex);
    if (!channel.vfs)
        return false;
    // From now on forgetContext wakes this loop too.
    channel.waits.insert(&wait);
    return true;
}

// Runs the loop until it is quit; false when the backend went away instead.
bool runWait(ProviderChannel &channel, FetchWait &wait)
{
    // The mutex is not held while the loop runs; otherwise neither the answer nor forgetContext
    // could get through to end it.
    wait.loop->exec();
    QMutexLocker lock(&channel.mutex);
    // Must happen before the wait goes out of scope, as the list holds plain pointers.
    channel.waits.remove(&wait);
    return channel.vfs != nullptr;
}

// For a wait that was registered but whose loop never ran, because posting failed. Removing one
// that is not in the list does nothing.
void endWait(ProviderChannel &channel, FetchWait &wait)
{
    QMutexLocker lock(&channel.mutex);
    channel.waits.remove(&wait);
}

// Has the backend finalize the job on its thread and waits for the answer; Error when the
// answer cannot be had.
int finalizeJob(ProviderChannel &channel, FetchWait &wait, const QString &requestId)
{
    // The same wait served earlier rounds, so old answers are wiped before it is registered again.
    wait.finalized = false;
    wait.finalizeResult = HydrationJob::Error;
    wait.serverUnreachable = false;
    if (!beginWait(channel, wait))
        return HydrationJob::Error;
    // Plain pointers go into the posted call; whether the wait still exists is decided there, by
    // looking it up in the list.
    FetchWait *waitPointer = &wait;
    ProviderChannel *channelPointer = &channel;
    const bool posted = postToVfs(channel, [channelPointer, waitPointer, requestId](VfsCfApi *vfs) {
        // Runs on the backend's thread. The mutex is taken only after both backend calls, so they
        // may take their time without blocking other fetches of this channel.
        const bool unreachable = vfs->isHydrationServerUnreachable(requestId);
        const int result = vfs->finalizeHydrationJob(requestId);
        QMutexLocker lock(&channelPointer->mutex);
        // The fetch may have given up by now and its wait may be gone with its stack frame. Only a
        // pointer still in the list may be written to.
        if (channelPointer->waits.contains(waitPointer)) {
            waitPointer->finalized = true;
            waitPointer->finalizeResult = result;
            waitPointer->serverUnreachable = unreachable;
            // Queued, because quit() has no effect on a loop that has not started yet; as an event
            // it stays pending until exec() runs.
            QMetaObject::invokeMethod(waitPointer->loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
    });
    if (!posted) {
        endWait(channel, wait);
        return HydrationJob::Error;
    }
    // The loop can also end without an answer, so being woken is not enough: the flag must be set
    // and the backend must still be there.
    if (!runWait(channel, wait) || !wait.finalized)
        return HydrationJob::Error;
    return wait.finalizeResult;
}

// ---- transfers

void cfApiSendTransferInfo(CloudConnectionKey connectionKey, CloudTransferKey transferKey,
                           qint32 status, const char *buffer, qint64 offset, qint64 length,
                           qint64 totalSize)
{
    // A failure is only logged. The caller gets no result, and a fetch goes on to its next block.
    const qint32 result
        = CloudFiles::transferData(connectionKey, transferKey, status, buffer, offset, length);
    if (result != 0) {
        qCCritical(lcCfApiWrapper) << "Couldn't send transfer info" << Qt::hex << transferKey << ":"
                                   << Qt::dec << result << errorText(result);
    }
    // The block that ends the file gets no progress report.
    if (offset + length == totalSize)
        return;
    // Reached for every block but the last: in a file of 10000 bytes the block at 0 with 8192
    // bytes is followed by a report, the one at 8192 with 1808 bytes is not, since 8192 + 1808 =
    // 10000.
    const qint32 progress
        = CloudFiles::reportProviderProgress(connectionKey, transferKey, totalSize, offset);
    if (progress != 0) {
        qCCritical(lcCfApiWrapper) << "Couldn't report provider progress" << Qt::hex << transferKey
                                   << ":" << Qt::dec << progress << errorText(progress);
    }
}

// Answers a fetch with an error status and no data, for exactly the range the platform said it
// needs.
void failRequest(const CloudCallbackInfo *info, const CloudCallbackParameters *parameters,
                 qint32 status = cloudStatusUnsuccessful)
{
    cfApiSendTransferInfo(info->connectionKey, info->transferKey, status, nullptr,
                          parameters->requiredFileOffset, parameters->requiredLength,
                          info->fileSize);
}

// The transfer key in hexadecimal, so key 255 becomes "ff". Fetch and cancellation derive the same
// id from the same key, and it also names the job's sockets.
QString requestIdOf(const CloudCallbackInfo *info)
{
    return QString::number(info->transferKey, 16);
}

// The platform gives drive and path separately: "C:" and "\sync\a.txt" join to a full path.
QString pathOf(const CloudCallbackInfo *info)
{
    return info->volumeDosName + info->normalizedPath;
}

// Asks the backend to end a job whose fetch gave up, running or ended: finalizing it never
// records a file that did not arrive.
void abandonJob(ProviderChannel &channel, FetchWait &wait, const QString &requestId)
{
    // Queued calls to one object run in the order they were posted, so the job is abandoned before
    // the finalization below reaches it.
    postToVfs(channel, [requestId](VfsCfApi *vfs) { vfs->abandonHydration(requestId); });
    finalizeJob(channel, wait, requestId);
}

// Needed because the hook is set from outside while callback threads read it.
QMutex &testingHookMutex()
{
    static QMutex mutex;
    return mutex;
}

// Empty unless setBeforeCancellationConnectForTesting filled it; run() then skips it. Access only
// with testingHookMutex() held.
std::function<void(const QString &)> &beforeCancellationConnect()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

void logFetchRequest(const CloudCallbackInfo *info)
{
    qCDebug(lcCfApiWrapper) << "Fetch data callback called. File size:" << info->fileSize;
    qCDebug(lcCfApiWrapper) << "Desktop client proccess id:" << QCoreApplication::applicationPid();
    qCDebug(lcCfApiWrapper) << "Fetch data requested by proccess id:"
                            << info->processInfo.processId;
    qCDebug(lcCfApiWrapper) << "Fetch data requested by application id:"
                            << info->processInfo.applicationId;
}

// The content is only taken from the job of this process.
bool connectToJobSocket(QLocalSocket &target, const QString &name)
{
    // Blocks this thread for up to 30 seconds, with no event loop involved.
    target.connectToServer(LocalSocketGuard::socketPath(name));
    if (!target.waitForConnected(socketConnectTimeoutMs)) {
        qCWarning(lcCfApiWrapper) << "Couldn't connect the socket" << name << target.error()
                                  << target.errorString();
        return false;
    }
    // Both conditions must hold: the guard accepts the peer, and its process id is our own. The
    // check comes before the first read, so nothing from another process ends up in a placeholder.
    if (!LocalSocketGuard::isTrustedPeer(target)
        || LocalSocketGuard::peerPid(target) != QCoreApplication::applicationPid()) {
        qCWarning(lcCfApiWrapper) << "Couldn't connect the socket" << name
                                  << "it belongs to another process";
        target.abort();
        return false;
    }
    return true;
}

// One fetch of a placeholder's content on the platform's callback thread: the hydration request
// to the backend, then the job's content from its socket into the placeholder, block by block.
class DataFetch
{
public:
    // Lives on the stack of the callback. It keeps only a pointer to info and a reference to the
    // channel, so the caller must hold on to both until run() has returned.
    DataFetch(const CloudCallbackInfo *info, ProviderChannel &channel)
        : m_info(info)
        , m_channel(channel)
        , m_path(pathOf(info))
        , m_requestId(requestIdOf(info))
    {
        m_wait.loop = &m_loop;
    }

    // False when the fetch failed and the platform is to be told so.
    bool run()
    {
        if (!requestHydration())
            return false;
        // From here on a job of the backend exists for this request: every way out ends it.
        const QString cancellationName = m_requestId + QStringLiteral(":cancellation");
        // Content socket first, then the one that announces a cancellation; both names come from
        // the request id.
        bool connected = connectToJobSocket(m_socket, m_requestId);
        if (connected) {
            QMutexLocker lock(&testingHookMutex());
            // The hook is copied and the mutex released before the call, so a hook that blocks, or
            // installs another hook, cannot lock up.
            if (const auto hook = beforeCancellationConnect()) {
                lock.unlock();
                hook(cancellationName);
            }
        }
        if (!connected || !connectToJobSocket(m_signalSocket, cancellationName)) {
            // The backend would otherwise keep a job that nobody reads from.
            abandonJob(m_channel, m_wait, m_requestId);
            return false;
        }
        streamContent();
        if (!m_failed && !m_cancelled)
            takeRestOfContent();
        // A cancelled fetch comes through here as well; it skips only the rest of the content, and
        // the backend's result decides.
        return finalize();
    }

    // How the platform hears of a failed fetch: a server out of reach is no broken provider.
    qint32 failureStatus() const
    {
        // The flag is filled in by finalizeJob. A fetch whose request was refused never gets that
        // far and reports the general failure.
        return m_wait.serverUnreachable ? cloudStatusNetworkUnavailable : cloudStatusUnsuccessful;
    }

private:
    // Connected before the request is posted: the answer may come at once. Only the first
    // answer counts: a refused duplicate of this id later on does not end the transfer.
    void connectHydrationAnswers()
    {
        // Held while connecting, so the backend cannot be forgotten between the null check and the
        // last connect.
        QMutexLocker lock(&m_channel.mutex);
        VfsCfApi *vfs = m_channel.vfs;
        if (!vfs)
            return;
        // m_loop as context makes the lambda run on this fetch's thread, inside its event loop.
        // The flags are thus touched by one thread and need no lock, and the connection ends with
        // the loop object. The signal reaches every running fetch, hence the comparison of ids.
        QObject::connect(vfs, &VfsCfApi::hydrationRequestReady, &m_loop, [this](const QString &id) {
            if (id != m_requestId || m_answered)
                return;
            qCDebug(lcCfApiWrapper) << "Hydration request ready for" << id << m_path;
            m_ready = true;
            m_answered = true;
            m_loop.quit();
        });
        QObject::connect(
            vfs, &VfsCfApi::hydrationRequestFailed, &m_loop, [this](const QString &id) {
                if (id != m_requestId || m_answered)
                    return;
                qCDebug(lcCfApiWrapper) << "Hydration request failed for" << id << m_path;
                m_ready = false;
                m_answered = true;
                m_loop.quit();
            });
        QObject::connect(vfs, &VfsCfApi::hydrationRequestFinished, &m_loop,
                         [this](const QString &id) {
                             qCDebug(lcCfApiWrapper) << "Hydration finished for request" << id;
                             if (id != m_requestId)
                                 return;
                             // An end that comes before streaming has begun is only noted.
                             // Quitting at that point would cut short the wait for the first
                             // answer; streamContent looks at the flag before it starts its loop.
                             m_jobFinished = true;
                             if (m_streaming)
                                 m_loop.quit();
                         });
    }

    // Asks the backend for the content and waits for its answer; true once it has a job for it.
    bool requestHydration()
    {
        connectHydrationAnswers();
        qCDebug(lcCfApiWrapper) << "Request hydration for" << m_path << m_requestId;
        // Copies for the posted call, which may run when this fetch no longer exists.
        const QString requestId = m_requestId;
        const QString path = m_path;
        // The wait is registered first; if that fails, nothing is posted.
        const bool posted = beginWait(m_channel, m_wait)
            && postToVfs(m_channel, [requestId, path](VfsCfApi *vfs) {
                                vfs->requestHydration(requestId, path);
                            });
        if (!posted) {
            // Covers both failures: if registering failed this does nothing, if posting failed it
            // takes the wait off the list.
            endWait(m_channel, m_wait);
            qCCritical(lcCfApiWrapper)
                << "Failed to trigger hydration for" << m_path << m_requestId;
            return false;
        }
        qCDebug(lcCfApiWrapper) << "Successfully triggered hydration for" << m_path << m_requestId;

        qCDebug(lcCfApiWrapper) << "Starting event loop 1";
        // A loop ended by forgetContext brings no answer, so the request counts as refused.
        if (!runWait(m_channel, m_wait) || !m_answered)
            m_ready = false;

        qCInfo(lcCfApiWrapper) << "VFS replied for hydration of" << m_path << m_requestId
                               << "status was:" << m_ready;
        if (!m_ready) {
            qCCritical(lcCfApiWrapper)
                << "Failed to trigger hydration for" << m_path << m_requestId;
            return false;
        }
        return true;
    }

    // Reads the job's socket until the job ends, the socket fails or the fetch is cancelled.
    void streamContent()
    {
        // Any data on this socket means cancelled; its content is not read. The flag does not quit
        // the loop by itself: the job's finish does, and until then readData leaves arriving
        // content where it is.
        QObject::connect(&m_signalSocket, &QLocalSocket::readyRead, &m_loop, [this] {
            m_cancelled = true;
            qCCritical(lcCfApiWrapper) << "Hydration canceled for " << m_requestId << m_path;
        });
        QObject::connect(&m_socket, &QLocalSocket::readyRead, &m_loop, [this] { readData(); });

        // Set before anything is read: from now on the end of the job quits the loop.
        m_streaming = true;
        // Bytes that arrived before the connection above raise no new signal for it. The size
        // check matters, since readData treats an empty read as a failure.
        if (m_socket.bytesAvailable() > 0)
            readData();
        // No loop if the job ended or reading failed already, as nothing might come to quit it.
        // beginWait also refuses when the backend is gone; finalize then fails for the same
        // reason.
        if (!m_jobFinished && !m_failed && beginWait(m_channel, m_wait)) {
            qCDebug(lcCfApiWrapper) << "Starting event loop 2";
            runWait(m_channel, m_wait);
        }
        // The loop may quit before the signal socket's notification was handled, so the socket is
        // asked directly once more.
        if (!m_failed && !m_cancelled && m_signalSocket.bytesAvailable() > 0)
            m_cancelled = true;
    }

    void readData()
    {
        if (m_cancelled) {
            qCDebug(lcCfApiWrapper)
                << "Don't transfer data because request" << m_requestId << "was cancelled";
            return;
        }
        const QByteArray data = m_socket.readAll();
        if (data.isEmpty()) {
            qCWarning(lcCfApiWrapper) << "Unexpected empty data received" << m_requestId;
            m_failed = true;
            // An incomplete block is dropped: after a failure nothing more is sent, and finalize
            // abandons the job.
            m_pending.clear();
            m_loop.quit();
            return;
        }
        sendBlocks(data);
    }

    // The platform takes whole blocks; what protrudes waits for the next data.
    void sendBlocks(const QByteArray &data)
    {
        // Counts new bytes only. What waited in m_pending was counted when it arrived and would
        // otherwise count twice.
        m_received += data.size();
        QByteArray buffer = m_pending + data;
        m_pending.clear();
        if (buffer.size() < blockSize) {
            m_pending = buffer;
            return;
        }
        // With 1000 bytes waiting and 8000 arriving, the buffer holds 9000: 9000 % 4096 = 808 stay
        // behind and 8192, two whole blocks, go out. An exact multiple leaves nothing behind.
        const qint64 protruding = buffer.size() % blockSize;
        m_pending = buffer.right(protruding);
        buffer.chop(protruding);
        sendTransfer(buffer);
    }

    void sendTransfer(const QByteArray &buffer)
    {
        // The position is counted from the start of the file, not from the range the platform
        // asked for, so the job has to deliver the content whole and in order.
        cfApiSendTransferInfo(m_info->connectionKey, m_info->transferKey, 0, buffer.constData(),
                              m_offset, buffer.size(), m_info->fileSize);
        m_offset += buffer.size();
    }

    // The job may end before this thread has read all it wrote: takes the rest, up to the end
    // of the connection, and sends what still protrudes.
    void takeRestOfContent()
    {
        // The end of the connection marks the end of the content; data received before it can
        // still be read afterwards. The result is ignored, because the length check below decides.
        m_socket.waitForDisconnected(socketConnectTimeoutMs);
        const QByteArray rest = m_socket.readAll();
        if (!rest.isEmpty())
            sendBlocks(rest);
        // The one transfer that may be shorter than a block, since it ends the content. It must
        // come after the rest was sent, or the offsets would be wrong.
        if (!m_pending.isEmpty()) {
            qCDebug(lcCfApiWrapper) << "Send remaining protruding data. Size:" << m_pending.size();
            sendTransfer(m_pending);
            m_pending.clear();
        }
        // A download that ended well but does not fill the placeholder is no hydration: the
        // file is left a placeholder rather than recorded with content it does not have.
        if (m_received != m_info->fileSize) {
            // For example 9000 bytes received for a placeholder of 10000: the blocks are with the
            // platform already, but setting m_failed makes finalize abandon the job and the
            // callback report a failure.
            qCWarning(lcCfApiWrapper) << "Received" << m_received << "bytes for" << m_path
                                      << "of size" << m_info->fileSize << m_requestId;
            m_failed = true;
        }
    }

    // Finalizes on the main thread and waits for its answer. A fetch that failed here has its
    // job cancelled first, so that nothing is recorded of it.
    bool finalize()
    {
        if (m_failed) {
            abandonJob(m_channel, m_wait, m_requestId);
            return false;
        }
        // Success is claimed only if the backend says so; no answer and a vanished backend both
        // come back as Error.
        const int finalizeResult = finalizeJob(m_channel, m_wait, m_requestId);
        if (!m_wait.finalized)
            qCCritical(lcCfApiWrapper)
                << "Failed to finalize hydration job for" << m_path << m_requestId;
        return finalizeResult == HydrationJob::Success;
    }

    // Owned by the platform and valid only during the callback.
    const CloudCallbackInfo *m_info;
    // Kept alive by the shared pointer in cfApiFetchDataCallback.
    ProviderChannel &m_channel;
    const QString m_path;
    const QString m_requestId;
    // The loop outlives the sockets and the backend's connections, which use it as context.
    QEventLoop m_loop;
    // Used in turn for the request, the streaming and the finalization. Each round takes it off
    // the channel's list before the next one registers it.
    FetchWait m_wait;
    bool m_ready = false;
    // Tells an answer from a loop that was merely woken; m_ready holds which answer it was.
    bool m_answered = false;
    bool m_jobFinished = false;
    bool m_streaming = false;
    bool m_cancelled = false;
    bool m_failed = false;
    // Less than one block, between calls of sendBlocks.
    QByteArray m_pending;
    // Bytes already passed to the platform, and so the position of the next transfer. It trails
    // m_received by the size of m_pending.
    qint64 m_offset = 0;
    qint64 m_received = 0;
    QLocalSocket m_socket;
    QLocalSocket m_signalSocket;
};

// Occupies the platform's thread until the content is delivered or has failed. Each failing way
// out sends one failure through failRequest, so the reader is not left waiting.
void cfApiFetchDataCallback(const CloudCallbackInfo *info,
                            const CloudCallbackParameters *parameters)
{
    const QString path = pathOf(info);
    const QString requestId = requestIdOf(info);
    logFetchRequest(info);

    // The backend lives in this process. If one of its own threads reads a placeholder, it would
    // wait for content that it may have to provide itself, so the request is refused before
    // anything is posted.
    if (qint64(info->processInfo.processId) == QCoreApplication::applicationPid()) {
        qCCritical(lcCfApiWrapper) << "implicit hydration triggered by the client itself. Will "
                                      "lead to a deadlock. Cancel"
                                   << path << requestId;
        failRequest(info, parameters);
        return;
    }

    // The local shared pointer keeps the channel alive while fetch refers to it, even if
    // forgetContext drops it from the map meanwhile.
    const std::shared_ptr<ProviderChannel> channel = channelOfContext(info->callbackContext);
    if (!channel) {
        qCCritical(lcCfApiWrapper) << "Failed to trigger hydration for" << path << requestId;
        failRequest(info, parameters);
        return;
    }

    DataFetch fetch(info, *channel);
    if (!fetch.run())
        failRequest(info, parameters, fetch.failureStatus());
}

// Runs beside the fetch it concerns, possibly on another thread, and does not touch that
// DataFetch. It only passes the id to the backend; the fetch hears of a cancellation through its
// signal socket.
void cfApiCancelFetchData(const CloudCallbackInfo *info, const CloudCallbackParameters *)
{
    const QString path = pathOf(info);
    const QString requestId = requestIdOf(info);
    qCInfo(lcCfApiWrapper) << "Cancel fetch data of" << path;
    const std::shared_ptr<ProviderChannel> channel = channelOfContext(info->callbackContext);
    const bool posted = channel && postToVfs(*channel, [requestId, path](VfsCfApi *vfs) {
                            vfs->cancelHydration(requestId, path);
                        });
    if (!posted)
        qCCritical(lcCfApiWrapper) << "Failed to cancel hydration for" << path << requestId;
}

// This callback and the three below it only log; they post nothing to the backend.
void cfApiNotifyFileOpenCompletion(const CloudCallbackInfo *info, const CloudCallbackParameters *)
{
    qCDebug(lcCfApiWrapper) << "Open file completion:" << pathOf(info) << requestIdOf(info);
}

void cfApiNotifyFileCloseCompletion(const CloudCallbackInfo *info, const CloudCallbackParameters *)
{
    qCDebug(lcCfApiWrapper) << "Close file completion:" << pathOf(info) << requestIdOf(info);
}

void cfApiValidateData(const CloudCallbackInfo *info, const CloudCallbackParameters *)
{
    qCDebug(lcCfApiWrapper) << "Validate data:" << pathOf(info) << requestIdOf(info);
}

void cfApiCancelFetchPlaceHolders(const CloudCallbackInfo *info, const CloudCallbackParameters *)
{
    qCDebug(lcCfApiWrapper) << "Cancel fetch placeholder:" << pathOf(info) << requestIdOf(info);
}

// The table is handed over without a length: the None entry marks its end and must stay last. A
// callback missing from it is not delivered.
const CloudCallbackRegistration cfApiCallbacks[] = {
    {CloudCallbackType::FetchData, cfApiFetchDataCallback},
    {CloudCallbackType::CancelFetchData, cfApiCancelFetchData},
    {CloudCallbackType::NotifyFileOpenCompletion, cfApiNotifyFileOpenCompletion},
    {CloudCallbackType::NotifyFileCloseCompletion, cfApiNotifyFileCloseCompletion},
    {CloudCallbackType::ValidateData, cfApiValidateData},
    {CloudCallbackType::CancelFetchPlaceholders, cfApiCancelFetchPlaceHolders},
    {CloudCallbackType::None, nullptr},
};

// Frees the memory of the key only. Ending the connection is the job of disconnectSyncRoot, which
// must come first.
void deleteConnectionKey(CloudConnectionKey *key)
{
    delete key;
}

// Handles come from CloudFiles and have to go back there; delete would be wrong for them.
void closeFileHandle(CloudFileHandle *handle)
{
    CloudFiles::closeHandle(handle);
}

// Counterpart of the new in findPlaceholderInfo.
void deletePlaceholderInfo(CloudPlaceholderInfo *info)
{
    delete info;
}

Result<Vfs::ConvertToPlaceholderResult, QString>
updatePlaceholderState(const QString &path, qint64 modtime, qint64 size, const QByteArray &fileId,
                       const QString &replacesPath, int updateType)
{
    // Only type 1 writes times, so only it needs a valid one: modtime 0 is an error with type 1
    // and ignored with type 0.
    if (updateType == 1 && modtime < 1)
        return invalidModtimeError(path, modtime);

    // For a file that takes the place of another, the pin state comes from the replaced path,
    // while the update itself goes to path.
    const PlaceHolderInfo info = findPlaceholderInfo(replacesPath.isEmpty() ? path : replacesPath);
    if (!info)
        return QStringLiteral("Can't update non existing placeholder info");
    // Read before the update, to be put back afterwards.
    const auto previousPinState = info.pinState();

    qCInfo(lcCfApiWrapper) << "updatePlaceholderState" << path << modtime;
    const CloudFsMetadata metadata = metadataOf(modtime, size);
    const FileHandle handle = handleForPath(path);
    // A null metadata pointer leaves times and size as they are; the identity and the in-sync mark
    // are set in both cases.
    const qint32 result
        = CloudFiles::updatePlaceholder(handle.get(), updateType == 1 ? &metadata : nullptr,
                                        fileIdentity(fileId), nullptr, 0, CloudUpdateMarkInSync);
    if (result != 0) {
        const QString message = createErrorMessageForPlaceholderUpdateAndCreate(
            path, QStringLiteral("Couldn't update placeholder info"));
        qCWarning(lcCfApiWrapper) << message << path << ":" << errorText(result) << replacesPath;
        return message;
    }
    // The placeholder is updated by now. A failure here means only that the user's choice of local
    // or online-only was not carried over.
    if (previousPinState && !setPinState(path, *previousPinState, NoRecurse))
        return QStringLiteral("Couldn't restore pin state");
    return Vfs::ConvertToPlaceholderResult::Ok;
}

} // namespace

// ---- handle classes

ConnectionKey::ConnectionKey()
    : OwnedPointer(new CloudConnectionKey(0), &deleteConnectionKey)
{ }

// Empty when there is no placeholder info; otherwise there is always a value, which
// convertToPlaceholder relies on when it dereferences the result.
Optional<PinState> PlaceHolderInfo::pinState() const
{
    if (!get())
        return {};
    return pinStateFor(get()->pinState);
}

// Exact inverse of pinStateFor for the five states. A value outside the enumeration ends up as
// Excluded.
CloudPinState cloudPinStateFor(PinState state)
{
    switch (state) {
    case PinState::Inherited:
        return CloudPinState::Inherit;
    case PinState::AlwaysLocal:
        return CloudPinState::Pinned;
    case PinState::OnlineOnly:
        return CloudPinState::Unpinned;
    case PinState::Unspecified:
        return CloudPinState::Unspecified;
    case PinState::Excluded:
        break;
    }
    return CloudPinState::Excluded;
}

// A platform value not listed here reads as Inherited, so the item follows its parent folder.
PinState pinStateFor(CloudPinState state)
{
    switch (state) {
    case CloudPinState::Pinned:
        return PinState::AlwaysLocal;
    case CloudPinState::Unpinned:
        return PinState::OnlineOnly;
    case CloudPinState::Unspecified:
        return PinState::Unspecified;
    case CloudPinState::Excluded:
        return PinState::Excluded;
    case CloudPinState::Inherit:
        break;
    }
    return PinState::Inherited;
}

// ---- sync roots

Result<void, QString> registerSyncRoot(const QString &path, const QString &providerName,
                                       const QString &providerVersion, const QString &folderAlias,
                                       const QString &navigationPaneClsid,
                                       const QString &displayName,
                                       const QString &accountDisplayName)
{
    if (!createSyncRootRegistryKeys(providerName, folderAlias, navigationPaneClsid, displayName,
                                    accountDisplayName, path)) {
        // Not fatal: the key serves the shell integration, and the folder can be registered with
        // the platform without it.
        qCWarning(lcCfApiWrapper) << "Failed to create the registry key for path:" << path;
    }

    CloudSyncRootRegistration registration;
    registration.providerName = providerName;
    registration.providerVersion = providerVersion;
    // New on every call, so it cannot serve to recognise a root again; the path does that.
    registration.providerId = QUuid::createUuid();

    CloudSyncPolicies policies;
    policies.hydration = 2; // full
    policies.population = 3; // always full
    policies.inSync = 0x80000000; // in-sync kept for the sync engine
    policies.hardLinks = 0;
    policies.placeholderManagement = 0;

    // The update flag lets a folder that is registered already be registered again with the
    // current values instead of being refused.
    const qint32 result
        = CloudFiles::registerSyncRoot(path, registration, policies, CloudRegisterUpdate);
    if (result != 0)
        return errorText(result);
    return {};
}

Result<void, QString> unregisterSyncRoot(const QString &path, const QString &providerName,
                                         const QString &accountDisplayName)
{
    // A leftover key is only logged; the result speaks for the platform's registration alone.
    if (!deleteSyncRootRegistryKey(path, providerName, accountDisplayName))
        qCWarning(lcCfApiWrapper) << "Failed to delete the registry key for path:" << path;
    const qint32 result = CloudFiles::unregisterSyncRoot(path);
    if (result != 0)
        return errorText(result);
    return {};
}

bool isAnySyncRoot(const QString &providerName, const QString &accountDisplayName)
{
    const QString sid = windowsSid();
    if (sid.isEmpty()) {
        qCWarning(lcCfApiWrapper) << "Could not retrieve Windows Sid.";
        return false;
    }
    // The closing "!" ends the account name: the prefix for "ann" does not match a key of "anna".
    // The folder part after it may be anything.
    const QString prefix = QStringLiteral("%1!%2!%3!").arg(providerName, sid, accountDisplayName);
    const QString parent = QLatin1String(syncRootManagerKey);
    if (!Utility::registryKeyExists(machineRoot(), parent))
        return false;
    bool found = false;
    Utility::registryWalkSubKeys(machineRoot(), parent,
                                 [&](const RegistryKey &, const QString &subKeyName) {
                                     if (subKeyName.startsWith(prefix))
                                         found = true;
                                 });
    return found;
}

// The backend pointer itself is not given to the platform. Callbacks get the address of the
// channel, which channelOfContext can check even when the backend is long gone.
Result<ConnectionKey, QString> connectSyncRoot(const QString &path, VfsCfApi *context)
{
    ConnectionKey key;
    // Made before connecting, because a callback may arrive before the connect call has returned
    // and must find its channel.
    const std::shared_ptr<ProviderChannel> channel = channelFor(context);
    // The process details are needed for the check against our own process id, the full path for
    // pathOf.
    const qint32 result = CloudFiles::connectSyncRoot(
        path, cfApiCallbacks, channel.get(),
        CloudConnectRequireProcessInfo | CloudConnectRequireFullFilePath, key.get());
    if (result != 0)
        return errorText(result);
    return key;
}

// Leaves the channel in the map; forgetContext takes it out and wakes the fetches still waiting.
Result<void, QString> disconnectSyncRoot(ConnectionKey &&key)
{
    const qint32 result = CloudFiles::disconnectSyncRoot(*key.get());
    if (result != 0)
        return errorText(result);
    return {};
}

// An empty function removes the hook. A fetch that has already copied the old one still calls it.
void setBeforeCancellationConnectForTesting(std::function<void(const QString &)> hook)
{
    QMutexLocker lock(&testingHookMutex());
    beforeCancellationConnect() = std::move(hook);
}

void forgetContext(VfsCfApi *context)
{
    // Declared outside the block so that the channel outlives the first lock: the map's mutex is
    // released before the channel's own is taken.
    std::shared_ptr<ProviderChannel> channel;
    {
        QMutexLocker lock(&channelsMutex());
        // Out of the map first, so that new callbacks find no channel. For an unknown backend, or
        // on a second call, take() returns null and nothing is left to do.
        channel = channels().take(context);
    }
    if (!channel)
        return;
    QMutexLocker lock(&channel->mutex);
    // Set before the loops are woken: runWait reads it to learn that the backend went away. Both
    // happen under one lock, so no wait can register in between and be missed.
    channel->vfs = nullptr;
    for (FetchWait *wait : std::as_const(channel->waits))
        QMetaObject::invokeMethod(wait->loop, &QEventLoop::quit, Qt::QueuedConnection);
}

// ---- placeholders

FileHandle handleForPath(const QString &path)
{
    // Callers pass on optional paths unchecked, such as the replaced file of convertToPlaceholder;
    // these end here with a null handle.
    if (path.isEmpty()) {
        qCWarning(lcCfApiWrapper) << "empty path";
        return {};
    }
    if (!FileSystem::fileExists(path)) {
        qCWarning(lcCfApiWrapper) << "file does not exist";
        return {};
    }

    // Directories and files need different open calls. An entry that is neither falls through to
    // the null handle at the end.
    if (FileSystem::isDir(path)) {
        CloudFileHandle *handle = nullptr;
        const qint32 result = CloudFiles::openDirectory(path, &handle);
        // The returned object owns the handle and closes it when it goes out of scope.
        if (result == 0)
            return FileHandle(handle, &closeFileHandle);
        qCWarning(lcCfApiWrapper) << "Could not open handle for " << path
                                  << " result: " << errorText(result);
    } else if (FileSystem::isFile(path)) {
        CloudFileHandle *handle = nullptr;
        // File calls here take paths as they are: the long-path form is a Windows spelling.
        const qint32 result = CloudFiles::openFile(path, &handle);
        if (result == 0)
            return FileHandle(handle, &closeFileHandle);
        qCCritical(lcCfApiWrapper)
            << "Could not CreateFile for longpath:" << path << "with error:" << result;
    }
    qCWarning(lcCfApiWrapper) << "no handle was created";
    return {};
}

// Null for a missing file, one that cannot be opened and one that is no placeholder; callers
// cannot tell these apart.
PlaceHolderInfo findPlaceholderInfo(const QString &path)
{
    const FileHandle handle = handleForPath(path);
    if (!handle)
        return {};
    auto *info = new CloudPlaceholderInfo;
    if (CloudFiles::placeholderInfo(handle.get(), info) != 0) {
        // No owner has taken the structure yet, so it is freed by hand here.
        delete info;
        return {};
    }
    return PlaceHolderInfo(info, &deletePlaceholderInfo);
}

bool isSparseFile(const QString &path)
{
    const quint32 attributes = CloudFiles::fileAttributes(path);
    // Windows reports a failed query with all bits set, in which the sparse bit would seem set
    // too.
    if (attributes == cloudInvalidAttributes)
        return false;
    return attributes & CloudAttributeSparse;
}

bool isPlaceHolderInSync(const QString &path)
{
    const PlaceHolderInfo info = findPlaceholderInfo(path);
    // A path without placeholder info counts as in sync, a missing file included.
    if (!info)
        return true;
    return info->inSyncState == CloudInSyncState::InSync;
}

Result<Vfs::ConvertToPlaceholderResult, QString> setPinState(const QString &path, PinState state,
                                                             SetPinRecurseMode mode)
{
    // None affects the item alone, Recurse the item and what lies below it, RecurseOnly just what
    // lies below.
    const CloudSetPinFlag flag = mode == NoRecurse ? CloudSetPinFlag::None
        : mode == Recurse                          ? CloudSetPinFlag::Recurse
                                                   : CloudSetPinFlag::RecurseOnly;
    const FileHandle handle = handleForPath(path);
    const qint32 result = CloudFiles::setPinState(handle.get(), cloudPinStateFor(state), flag);
    if (result != 0) {
        qCWarning(lcCfApiWrapper) << "Couldn't set pin state" << state << "for" << path
                                  << "with recurse mode" << mode << ":" << errorText(result);
        return QStringLiteral("Couldn't set pin state");
    }
    return Vfs::ConvertToPlaceholderResult::Ok;
}

Result<void, QString> createPlaceholderInfo(const QString &path, qint64 modtime, qint64 size,
                                            const QByteArray &fileId)
{
    // Checked before anything is written, so a refused call leaves no placeholder behind.
    if (modtime <= 0)
        return invalidModtimeError(path, modtime);

    const QFileInfo fileInfo(path);
    // The platform creates entries relative to a folder: "C:/sync/a.txt" is split into the folder
    // "C:\sync" and the name "a.txt".
    const QString parent = QDir::toNativeSeparators(fileInfo.path());
    const QString name = fileInfo.fileName();

    CloudPlaceholderCreateInfo entry;
    entry.relativeFileName = name;
    entry.fileIdentity = fileIdentity(fileId);
    entry.metadata = metadataOf(modtime, size);
    entry.metadata.attributes = CloudAttributeNormal;
    // The entry mirrors what the server has, so it starts in sync rather than as a local change to
    // upload.
    entry.flags = CloudCreateMarkInSync;
    // Overrides the file values set above. A folder has no size, and with on-demand population
    // disabled the platform does not ask for its children: the sync creates them itself.
    if (FileSystem::isDir(path)) {
        entry.metadata.attributes = CloudAttributeDirectory;
        entry.metadata.fileSize = 0;
        entry.flags |= CloudCreateDisableOnDemandPopulation;
    }

    qCDebug(lcCfApiWrapper) << "CfCreatePlaceholders" << path << modtime;
    const qint32 result
        = CloudFiles::createPlaceholders(parent, &entry, 1, CloudCreateNone, nullptr);
    if (result != 0) {
        qCWarning(lcCfApiWrapper) << "Couldn't create placeholder info for" << path << ":"
                                  << errorText(result);
        return QStringLiteral("Couldn't create placeholder info");
    }

    // Below an online-only folder a new placeholder is online-only too.
    const PlaceHolderInfo parentInfo
        = findPlaceholderInfo(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    // Just the direct parent is looked at. If it is no placeholder, or has any other state, the
    // new entry inherits.
    const PinState state = parentInfo && parentInfo->pinState == CloudPinState::Unpinned
        ? PinState::OnlineOnly
        : PinState::Inherited;
    if (!setPinState(path, state, NoRecurse))
        return QStringLiteral("Couldn't set the default inherit pin state");
    return {};
}

Result<Vfs::ConvertToPlaceholderResult, QString> convertToPlaceholder(const QString &path, qint64,
                                                                      qint64,
                                                                      const QByteArray &fileId,
                                                                      const QString &replacesPath)
{
    // The two unnamed numbers are not used: converting keeps the file's own time and size and adds
    // the identity and the in-sync mark.
    const FileHandle handle = handleForPath(path);
    const qint32 result = CloudFiles::convertToPlaceholder(handle.get(), fileIdentity(fileId),
                                                           CloudConvertMarkInSync);
    if (result != 0) {
        const QString message = createErrorMessageForPlaceholderUpdateAndCreate(
            path, QStringLiteral("Couldn't convert to placeholder"));
        qCWarning(lcCfApiWrapper) << message << path << ":" << errorText(result);
        return message;
    }

    // The new file keeps what the user chose for the one it replaces.
    const PlaceHolderInfo replaced = findPlaceholderInfo(replacesPath);
    // No replaced file, or one that is no placeholder, gives Inherited. The dereference depends on
    // the check before it.
    const PinState state = replaced ? *replaced.pinState() : PinState::Inherited;
    return setPinState(path, state, NoRecurse);
}

Result<Vfs::ConvertToPlaceholderResult, QString> updatePlaceholderInfo(const QString &path,
                                                                       qint64 modtime, qint64 size,
                                                                       const QByteArray &fileId,
                                                                       const QString &replacesPath)
{
    // Type 1 writes time and size as well, so a modtime below 1 is refused.
    return updatePlaceholderState(path, modtime, size, fileId, replacesPath, 1);
}

Result<Vfs::ConvertToPlaceholderResult, QString>
updatePlaceholderMarkInSync(const QString &path, const QByteArray &fileId,
                            const QString &replacesPath)
{
    // Type 0 passes no metadata on, so the two zeros are placeholders that never reach the file.
    return updatePlaceholderState(path, 0, 0, fileId, replacesPath, 0);
}

Result<Vfs::ConvertToPlaceholderResult, QString>
dehydratePlaceholder(const QString &path, qint64 modtime, qint64 size, const QByteArray &fileId)
{
    // The time is only checked, not written: neither branch below passes metadata to the platform.
    if (modtime <= 0)
        return invalidModtimeError(path, modtime);

    const FileHandle handle = handleForPath(path);
    const QByteArray identity = fileIdentity(fileId);
    // A placeholder is updated and a plain file converted; both calls drop the local content and
    // mark the item in sync in one step.
    if (findPlaceholderInfo(path)) {
        // Offset and length: the whole file, so no part of the content stays on disk.
        const CloudFileRange range{0, size};
        const qint32 result
            = CloudFiles::updatePlaceholder(handle.get(), nullptr, identity, &range, 1,
                                            CloudUpdateMarkInSync | CloudUpdateDehydrate);
        if (result != 0) {
            const QString message = createErrorMessageForPlaceholderUpdateAndCreate(
                path, QStringLiteral("Couldn't update placeholder info"));
            qCWarning(lcCfApiWrapper) << message << path << ":" << errorText(result);
            return message;
        }
    } else {
        const qint32 result = CloudFiles::convertToPlaceholder(
            handle.get(), identity, CloudConvertMarkInSync | CloudConvertDehydrate);
        if (result != 0) {
            const QString message = createErrorMessageForPlaceholderUpdateAndCreate(
                path, QStringLiteral("Couldn't convert to placeholder"));
            qCWarning(lcCfApiWrapper) << message << path << ":" << errorText(result);
            return message;
        }
    }
    return Vfs::ConvertToPlaceholderResult::Ok;
}

// Makes the placeholder an ordinary file again, which the platform no longer manages.
Result<void, QString> revertPlaceholder(const QString &path)
{
    const FileHandle handle = handleForPath(path);
    const qint32 result = CloudFiles::revertPlaceholder(handle.get());
    if (result != 0) {
        qCWarning(lcCfApiWrapper) << "Couldn't revert placeholder" << path << ":"
                                  << errorText(result);
        return QStringLiteral("Couldn't revert placeholder");
    }
    return {};
}

// Called once an operation has failed, to add a likely reason to the message; it does not prevent
// anything itself.
QString createErrorMessageForPlaceholderUpdateAndCreate(const QString &path, const QString &message)
{
    // Brings both kinds of separator to one, so a single search is enough.
    const QString normalized = QDir::fromNativeSeparators(path);
    // Only a leading '#' counts: "C:/sync/#a/b.txt" gets the explanation, "C:/sync/a#b.txt" keeps
    // the plain message.
    if (!normalized.contains(QStringLiteral("/#")))
        return message;
    const QStringList parts = normalized.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.startsWith(QLatin1Char('#'))) {
            qCInfo(lcCfApiWrapper) << "Failed to create/update a path" << path
                                   << "because it contains a path component with a leading '#'";
            return message + QStringLiteral(": ")
                + QCoreApplication::translate(
                       "QObject",
                       "Paths beginning with '#' character are not supported in VFS mode.");
        }
    }
    return message;
}

} // namespace CfApiWrapper
} // namespace ZAV
