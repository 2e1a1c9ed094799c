#pragma once

#include "cloudfetch.h"
#include "cloudfilestypes.h"
#include "tarvolib.h"

#include <QByteArray>
#include <QString>

#include <memory>

#include <sys/stat.h>

namespace ZAV::Platform {

// An open file or folder for the placeholder calls.
struct CloudFileHandle;

// The Cloud Files stand-in: sync roots of a provider, placeholders with their pin and in-sync
// states, and the system's calls back into the provider for a placeholder's content.
//
// Placeholders are real files and folders below a registered sync root. Their state is kept
// by CloudPlaceholderStore (an extended attribute, or a sidecar where the file system has
// none). A dehydrated file is sparse: it has the placeholder's size and no data. A fetch
// (requestFetch) calls the connected provider's fetch callback on a thread of its own; what
// the provider sends with transferData is written into the file, and a fetch that delivered
// all of it leaves the file hydrated. Programs of the user other than the provider ask for a
// fetch through the provider's request socket (requestFetchFromProvider).
//
// Without the system's file filter nothing would stop a plain read of a dehydrated file, which
// returns zeros, nor a write into content that is not there. A dehydrated file is therefore
// shut: it has no permission bits at all until a fetch (asked for through the provider's
// request socket) has delivered its content, so that a program of the user fails to open it
// instead of working on zeros. Its own permissions are kept with its state and given back
// then; the file API's read-only state of a shut file changes the kept ones (sealedPermissions).
// Readers of content in the provider's process ask checkContentReadable first.
//
// Every call returns 0 or a status: an errno value or a CloudFilesError. Thread-safe.
class TARVO_EXPORT CloudFiles
{
public:
    // The message of a status, without a trailing line break.
    static QString errorText(qint32 status);

    // ---- sync roots
    static qint32 registerSyncRoot(const QString &path,
                                   const CloudSyncRootRegistration &registration,
                                   const CloudSyncPolicies &policies, quint32 flags);
    static qint32 unregisterSyncRoot(const QString &path);
    // The table ends with an entry of type None; the context is handed to every callback.
    static qint32 connectSyncRoot(const QString &path, const CloudCallbackRegistration *callbacks,
                                  void *context, quint32 flags, CloudConnectionKey *key);
    static qint32 disconnectSyncRoot(CloudConnectionKey key);
    static bool isSyncRootConnected(const QString &path);

    // ---- handles
    // A file, opened without access to its content.
    static qint32 openFile(const QString &path, CloudFileHandle **handle);
    // A folder.
    static qint32 openDirectory(const QString &path, CloudFileHandle **handle);
    static void closeHandle(CloudFileHandle *handle);

    // ---- placeholders
    static qint32 placeholderInfo(CloudFileHandle *handle, CloudPlaceholderInfo *info);
    // Creates the entries in the existing folder `parent`; *created counts the ones made.
    static qint32 createPlaceholders(const QString &parent, CloudPlaceholderCreateInfo *entries,
                                     int count, quint32 flags, int *created);
    static qint32 convertToPlaceholder(CloudFileHandle *handle, const QByteArray &fileIdentity,
                                       quint32 flags);
    // metadata and dehydrateRanges may be null; an empty identity keeps the stored one.
    static qint32 updatePlaceholder(CloudFileHandle *handle, const CloudFsMetadata *metadata,
                                    const QByteArray &fileIdentity,
                                    const CloudFileRange *dehydrateRanges, int rangeCount,
                                    quint32 flags);
    static qint32 setPinState(CloudFileHandle *handle, CloudPinState state, CloudSetPinFlag flag);

    // The attribute word of the entry at the path (links not followed), with the placeholder
    // bits; cloudInvalidAttributes when it cannot be read.
    static quint32 fileAttributes(const QString &path);
    // The same for an entry whose status the caller has (a directory listing), with the
    // reparse tag of a placeholder (0 for anything else).
    static quint32 entryAttributes(const QByteArray &encodedPath, const struct stat &st,
                                   quint32 *reparseTag);
    static bool isDehydratedPlaceholder(const QString &path);
    // CloudFileNotHydrated for a dehydrated placeholder, else 0. On the system this stands in
    // for, the provider's own read of such a file calls the provider back, which refuses it;
    // here the read would fail (or, for a file the user opened by hand, return zeros), so
    // whoever reads content in the provider asks first.
    static qint32 checkContentReadable(const QString &path);

    // The permission bits a shut placeholder gets back with its content; false for a path
    // that is not shut (a plain file, a hydrated placeholder, one the user opened by hand).
    static bool sealedPermissions(const QString &path, quint32 *mode);
    // Changes those bits; CloudNotAPlaceholder for a path that is not shut.
    static qint32 setSealedPermissions(const QString &path, quint32 mode);
    // Makes the placeholder a plain file again, with what it holds now: its state goes, and a
    // shut file gets its permissions back. 0 also for a file that is no placeholder.
    static qint32 revertPlaceholder(CloudFileHandle *handle);

    // ---- the provider's answers to a fetch
    static qint32 transferData(CloudConnectionKey connectionKey, CloudTransferKey transferKey,
                               qint32 completionStatus, const char *buffer, qint64 offset,
                               qint64 length);
    static qint32 reportProviderProgress(CloudConnectionKey connectionKey,
                                         CloudTransferKey transferKey, qint64 total,
                                         qint64 completed);

    // ---- the system's side: a program wants the content
    // Starts a fetch of a dehydrated placeholder (or joins the one that runs for it). A file
    // that needs no fetch gives a finished fetch at once: result 0 when it is on the disk.
    // A length of -1 asks for the whole file.
    static std::shared_ptr<CloudFetch> requestFetch(const QString &path,
                                                    const CloudProcessInfo &requester,
                                                    qint64 offset = 0, qint64 length = -1);
    // Calls the provider's cancel callback for a running fetch.
    static qint32 cancelFetch(CloudTransferKey transferKey);
    // How long a provider may take for a fetch before the system cancels it (60 s).
    static void setFetchTimeout(int milliseconds);
    static int fetchTimeout();
    // From another program of the user: has the provider hydrate the file, waiting up to the
    // time given. 0 when the file can be read.
    static qint32 requestFetchFromProvider(const QString &path, int timeoutMs);

private:
    friend class CloudFetchDispatcher;
    friend class CloudPlaceholderGuard;
    // Shuts a dehydrated placeholder again that got permission bits while it holds none of the
    // user's bytes (the size it was made with, no data at all); the bits are kept as the ones
    // it gets with its content. True when it did.
    static bool shutAgain(const QString &path);
    // After a fetch: the file is left hydrated, or dehydrated again (its partial content
    // dropped), with the modification time it had before. A failed fetch that wrote nothing
    // leaves the file as it is.
    static void completeHydration(const QString &path, qint64 size, qint64 mtimeNs, bool hydrated,
                                  bool written);
};

} // namespace ZAV::Platform
