#pragma once

#include "cloudfilestypes.h"
#include "tarvolib.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>

#include <sys/stat.h>

namespace ZAV::Platform {

// What the Cloud Files stand-in keeps of one placeholder.
struct TARVO_EXPORT CloudPlaceholderRecord
{
    CloudPinState pinState = CloudPinState::Unspecified;
    // Marked in sync by the provider; holds only while the file still has the size and
    // modification time it had then (a program that writes the file takes it out of sync).
    bool markedInSync = false;
    qint64 syncedSize = 0;
    qint64 syncedMtimeNs = 0;
    // A file whose content is not on the disk: sparse, of the right size, without data.
    bool dehydrated = false;
    // A folder whose listing the system must never ask the provider for.
    bool noOnDemandPopulation = false;
    QByteArray fileIdentity;
    // A dehydrated file is shut to every program: it has no permission bits at all, so that
    // nothing reads zeros from it or writes into it. These are the bits it gets back once its
    // content is there; -1 for a file that is not shut.
    int sealedMode = -1;

    bool isSealed() const { return sealedMode >= 0; }

    QByteArray encode() const;
    static bool decode(const QByteArray &data, CloudPlaceholderRecord *record);
};

// Where the records live. Normally in an extended attribute of the user namespace on the file
// itself, so that a record follows its file through renames and goes with it; on a file
// system without user attributes in a sidecar database of the sync root, outside the synced
// tree, keyed by the file's index and birth time (which renames keep as well).
// The attribute of a shut file cannot be read (user attributes need the permission bits the
// file no longer has): the record of a shut file lives in the sidecar on either file system,
// and its attribute keeps the copy written when it was shut.
// Thread-safe: directory listings read records on worker threads.
class TARVO_EXPORT CloudPlaceholderStore
{
public:
    enum class Backend { ExtendedAttributes, Sidecar };

    // The extended attribute that holds a record.
    static const char attributeName[];

    // The backend a sync root at the path gets: extended attributes when the file system
    // takes them, else the sidecar. TESSEL_CLOUDFILES_SIDECAR=1 chooses the sidecar always.
    static Backend probeBackend(const QString &rootPath);
    // The sidecar database of a sync root.
    static QString sidecarPath(const QString &rootPath);

    // 0 with the record; ENOENT when the path does not exist, CloudNotAPlaceholder when it
    // holds no record. `st` may give the entry's status when the caller has it (not
    // followed through links).
    static int read(Backend backend, const QString &rootPath, const QString &path,
                    CloudPlaceholderRecord *record, const struct stat *st = nullptr);
    static int write(Backend backend, const QString &rootPath, const QString &path,
                     const CloudPlaceholderRecord &record);
    // Removes the record (the file stays); 0 also when there was none.
    static int remove(Backend backend, const QString &rootPath, const QString &path);
    // Forgets the sidecar copy of a file that is no longer shut; its attribute holds the
    // record again.
    static void forgetSealed(Backend backend, const QString &rootPath, const QString &path);

    // Drops the sidecar of a sync root that is no longer registered.
    static void dropSidecar(const QString &rootPath);

    // Held while a record is read, changed and written back, and while a placeholder's mode
    // is for a moment not what its record says (a shut file opened for a write): the guard of
    // a sync root changes records and modes from a thread of its own. Recursive.
    static QRecursiveMutex &changeLock();
};

} // namespace ZAV::Platform
