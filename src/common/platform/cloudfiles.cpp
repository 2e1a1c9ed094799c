/*
 * Keeps placeholders on an ordinary file system: a dehydrated file is a sparse file of the right
 * size with mode 0, and a record beside it holds its identity, pin state, sync mark and real mode
 * bits. Operations resolve a path to its sync root, read the record, change content and times, and
 * write the record last, which also shuts or opens the file. Steps that change files run under
 * CloudPlaceholderStore::changeLock(), which nested helpers take again, so it must be recursive.
 * Connections and fetches are passed on to CloudFetchDispatcher, and completeHydration() settles
 * the file when a fetch ends.
 */
#include "cloudfiles.h"

#include "cloudfetchdispatcher.h"
#include "cloudfetchrequestserver.h"
#include "cloudplaceholderstore.h"
#include "cloudsyncroottable.h"
#include "systemerror.h"

#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAV::Platform {

Q_LOGGING_CATEGORY(lcCloudFiles, "brennicdrive.sync.platform.cloudfiles", QtInfoMsg)

struct CloudFileHandle
{
    // Held only until closeHandle(); the operations below work on the path, so they act on
    // whatever lies there at the time of the call, even if the file was replaced after opening.
    int fd = -1;
    QString path;
    // Set by openDirectory() alone; setPinState() descends into entries only when it is true.
    bool directory = false;
};

namespace {

// File times count 100-nanosecond steps from 1601; this many of them lie before 1970.
constexpr qint64 fileTimeUnixEpoch = 116444736000000000LL;

qint64 mtimeNsOf(const struct stat &st)
{
    // Whole nanoseconds in one number, so that two times can be compared exactly; 64 bits reach to
    // the year 2262.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

struct timespec timespecFromFileTime(qint64 fileTime)
{
    struct timespec ts
    { };
    // Zero means that the caller gives no time, and UTIME_OMIT makes utimensat() leave the one the
    // file has.
    if (fileTime == 0) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    const qint64 hundredNs = fileTime - fileTimeUnixEpoch;
    qint64 seconds = hundredNs / 10000000;
    qint64 rest = hundredNs % 10000000;
    // Division rounds toward zero, but tv_nsec may not be negative, so a time before 1970 borrows
    // a second. One step before the epoch gives seconds 0 and rest -1, which become -1 and
    // 9999999: second -1 plus 999999900 ns.
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    ts.tv_sec = time_t(seconds);
    ts.tv_nsec = long(rest * 100);
    return ts;
}

int setTimes(const QString &path, const CloudFsMetadata &metadata)
{
    const struct timespec times[2] = {timespecFromFileTime(metadata.lastAccessTime),
                                      timespecFromFileTime(metadata.lastWriteTime)};
    // Setting explicit times depends on owning the file, not on its mode bits, so this works on a
    // shut placeholder too. A symbolic link gets the times itself, not its target.
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
        != 0) {
        return errno;
    }
    return 0;
}

int restoreMtime(const QString &path, qint64 mtimeNs)
{
    // Only the modification time is put back; the access time is left as it is.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(mtimeNs / 1000000000);
    times[1].tv_nsec = long(mtimeNs % 1000000000);
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
        != 0) {
        return errno;
    }
    return 0;
}

// Opens a file of the user's for writing also where its mode forbids it: the system writes
// what belongs into a placeholder whatever its mode says (a shut one has no bits at all).
// -1 with errno set when it cannot.
int openOwnFileForWriting(const QByteArray &native, const struct stat &st)
{
    // The mode is widened and put back below. Under the lock no other holder can see the passing
    // bits and record them as the file's real ones.
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    // Only a missing permission on the user's own file is worth a second try; any other error,
    // such as ELOOP for a symbolic link, goes to the caller as it is.
    if (fd >= 0 || errno != EACCES || st.st_uid != ::geteuid())
        return fd;
    // Mode 0444 becomes 0644 for the moment of the open, and a shut file's 0 becomes 0200.
    // Permissions are checked when a file is opened, so the descriptor stays writable after the
    // old bits are back.
    if (::chmod(native.constData(), st.st_mode | S_IWUSR) != 0)
        return -1;
    fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    const int error = errno;
    ::chmod(native.constData(), st.st_mode & 07777);
    // The chmod that puts the bits back may have changed errno, and callers read it to learn why
    // the open failed.
    errno = error;
    return fd;
}

// Gives the file the size; a shorter one keeps no data, a longer one gets a hole.
int resizeContent(const QString &path, qint64 size)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    { };
    if (::lstat(native.constData(), &st) != 0)
        return errno;
    // updatePlaceholder() comes here only for a file that is dehydrated or about to be; on a
    // hydrated one, a grown tail of zeros would pass for content.
    const int fd = openOwnFileForWriting(native, st);
    if (fd < 0)
        return errno;
    // The error is taken before close(), which may overwrite errno. A negative size counts as 0.
    const int result = ::ftruncate(fd, qMax<qint64>(0, size)) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// Drops the content of a file and leaves it sparse, of the given size, with the
// modification time it had.
int dehydrateContent(const QString &path, qint64 size)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    { };
    // Besides the file type, this takes the modification time while it is still the old one; the
    // truncation below changes it.
    if (::lstat(native.constData(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EISDIR;
    const int fd = openOwnFileForWriting(native, st);
    int result = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // Cutting to 0 gives up all data, and extending again adds a hole: a file of 10 MB still
        // reports 10 MB but keeps none of its bytes. A single ftruncate() to the same size would
        // leave the data in place.
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, size) != 0)
            result = errno;
        ::close(fd);
    }
    // Has to follow the truncation, which sets the time to now and would make the file look
    // edited.
    if (result == 0)
        result = restoreMtime(path, mtimeNsOf(st));
    return result;
}

void fingerprint(const QString &path, CloudPlaceholderRecord *record)
{
    struct stat st
    { };
    // Call this after the last change to size and times, since isInSync() compares against exactly
    // these values. When the file cannot be examined, the record keeps its former values.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        record->syncedSize = qint64(st.st_size);
        record->syncedMtimeNs = mtimeNsOf(st);
    }
}

bool isInSync(const CloudPlaceholderRecord &record, const struct stat &st)
{
    if (!record.markedInSync)
        return false;
    // A folder's time moves with its entries; only its mark counts.
    if (S_ISDIR(st.st_mode))
        return true;
    // The mark alone does not suffice for a file: if a program saves it, its size or time moves
    // away from the recorded pair and it counts as not in sync, though nobody cleared the mark.
    return qint64(st.st_size) == record.syncedSize && mtimeNsOf(st) == record.syncedMtimeNs;
}

// Where the path's placeholder state lives. Outside every root the file's own attribute is
// still read: a placeholder left behind keeps telling that it has no content.
struct Location
{
    // When false, root holds nothing of use: readRecord() then falls back to the file's own
    // attribute, and writeRecord() refuses.
    bool inRoot = false;
    CloudSyncRootEntry root;
};

Location locate(const QString &path)
{
    Location location;
    // Finds the root for the root folder itself as well as for what lies in it, so callers that
    // need the root itself compare the paths too.
    location.inRoot = CloudSyncRootTable::instance().findRoot(path, &location.root);
    return location;
}

int readRecord(const Location &location, const QString &path, CloudPlaceholderRecord *record,
               const struct stat *st = nullptr)
{
    if (location.inRoot) {
        return CloudPlaceholderStore::read(location.root.backend, location.root.path, path, record,
                                           st);
    }
    return CloudPlaceholderStore::read(CloudPlaceholderStore::Backend::ExtendedAttributes, {}, path,
                                       record, st);
}

int writeRecord(const Location &location, const QString &path, const CloudPlaceholderRecord &record)
{
    // Stricter than readRecord(): outside a root a leftover record can be read but not changed.
    if (!location.inRoot)
        return CloudNotUnderSyncRoot;
    return CloudPlaceholderStore::write(location.root.backend, location.root.path, path, record);
}

// Every byte of the file a hole, as the system leaves a placeholder: nothing was written into
// it. The block count alone is no proof (attributes may take a block of their own).
bool holdsNoData(const QByteArray &native, const struct stat &st)
{
    // Without any block there can be no data, which spares opening the file.
    if (st.st_blocks == 0)
        return true;
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A file the user may not read gets the read bit just for the open, in the same way as in
    // openOwnFileForWriting().
    if (fd < 0 && errno == EACCES && st.st_uid == ::geteuid()
        && ::chmod(native.constData(), st.st_mode | S_IRUSR) == 0) {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        ::chmod(native.constData(), st.st_mode & 07777);
    }
    // What cannot be examined counts as holding data, so shutAgain() leaves it alone rather than
    // shutting away something the user wrote.
    if (fd < 0)
        return false;
    // SEEK_DATA looks for the first data at or after offset 0 and fails with ENXIO when only a
    // hole is left. A file system that does not track holes reports offset 0, and the file then
    // counts as holding data.
    const off_t data = ::lseek(fd, 0, SEEK_DATA);
    const bool none = data < 0 ? errno == ENXIO : data >= st.st_size;
    ::close(fd);
    return none;
}

bool isShut(const CloudPlaceholderRecord &record, const struct stat &st)
{
    // Mode 0 alone is not enough, because a user can set that by hand; the record must also say
    // that the file was sealed.
    return record.isSealed() && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0;
}

// Writes the record of a dehydrated file and shuts the file: without the platform's file
// filter nothing else stops a program from reading zeros from it, or from writing into
// content that is not there. The bits it has now (unless it is shut already) are the ones it
// gets back with its content.
int sealAndWrite(const Location &location, const QString &path, CloudPlaceholderRecord *record)
{
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    { };
    if (::lstat(native.constData(), &st) != 0)
        return errno;
    // Folders and other entries are never shut; their record is just written.
    if (!S_ISREG(st.st_mode))
        return writeRecord(location, path, *record);
    // A file with mode 0644 records 0644 and is then set to 0. On the next call its mode is 0 and
    // the record is sealed, so 0644 stays; taking the 0 would lose the user's bits for good.
    if ((st.st_mode & 07777) != 0 || !record->isSealed())
        record->sealedMode = int(st.st_mode & 07777);
    // The record goes first, because after the chmod it is the only place that knows the old bits.
    // If writing fails, the file keeps its mode.
    if (const int result = writeRecord(location, path, *record))
        return result;
    if ((st.st_mode & 07777) != 0 && ::chmod(native.constData(), 0) != 0)
        return errno;
    return 0;
}

// The other way: the file is open to programs again, with the bits it had (or the ones the
// user gave it by hand meanwhile), and its record goes back into its attribute.
int unsealAndWrite(const Location &location, const QString &path, CloudPlaceholderRecord *record)
{
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    const bool wasSealed = record->isSealed();
    if (wasSealed) {
        const QByteArray native = QFile::encodeName(path);
        struct stat st
        { };
        // The bits are put back only while the file is still at mode 0. If the user has changed
        // them since, the newer choice stays.
        if (::lstat(native.constData(), &st) == 0 && isShut(*record, st)
            && ::chmod(native.constData(), mode_t(record->sealedMode)) != 0) {
            return errno;
        }
        record->sealedMode = -1;
    }
    if (const int result = writeRecord(location, path, *record))
        return result;
    // Done only after the new record is written, so that a failed write does not cost the sealed
    // state kept until then.
    if (wasSealed)
        CloudPlaceholderStore::forgetSealed(location.root.backend, location.root.path, path);
    return 0;
}

// A record after a change: shut while the file is dehydrated.
int storeRecord(const Location &location, const QString &path, CloudPlaceholderRecord *record)
{
    // The dehydrated flag decides on its own, so callers set it to its final value before they
    // come here.
    return record->dehydrated ? sealAndWrite(location, path, record)
                              : unsealAndWrite(location, path, record);
}

qint32 openHandle(const QString &path, bool directory, CloudFileHandle **handle)
{
    if (!handle)
        return EINVAL;
    *handle = nullptr;
    if (path.isEmpty())
        return ENOENT;
    const QString clean = CloudSyncRootTable::cleanPath(path);
    // O_PATH asks for no permission on the file itself, so a shut placeholder with mode 0 can
    // still be opened. Such a descriptor cannot read or write, which no operation here needs.
    const int flags = directory ? (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                : (O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int fd = ::open(QFile::encodeName(clean).constData(), flags);
    if (fd < 0)
        return errno;
    // O_PATH opens folders as well, so they are turned away here; for the other kind O_DIRECTORY
    // already does the check.
    if (!directory) {
        struct stat st
        { };
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            return EISDIR;
        }
    }
    *handle = new CloudFileHandle{fd, clean, directory};
    return 0;
}

} // namespace

QString CloudFiles::errorText(qint32 status)
{
    switch (status) {
    case 0:
        return QStringLiteral("The operation completed successfully.");
    case CloudNotUnderSyncRoot:
        return QStringLiteral(
            "The cloud operation is not supported on a file outside a sync root.");
    case CloudNotAPlaceholder:
        return QStringLiteral("The file is not a cloud file placeholder.");
    case CloudAlreadyPlaceholder:
        return QStringLiteral("The file is already a cloud file placeholder.");
    case CloudSyncRootNested:
        return QStringLiteral("A sync root cannot lie inside another sync root or hold one.");
    case CloudSyncRootNotRegistered:
        return QStringLiteral("The folder is not a registered sync root.");
    case CloudSyncRootAlreadyRegistered:
        return QStringLiteral("The folder is already registered as a sync root.");
    case CloudProviderNotConnected:
        return QStringLiteral("The cloud file provider is not running.");
    case CloudProviderAlreadyConnected:
        return QStringLiteral("A cloud file provider is already connected to the sync root.");
    case CloudTransferUnknown:
        return QStringLiteral("The cloud operation is invalid: no such transfer.");
    case CloudTransferMisaligned:
        return QStringLiteral("The cloud operation was not aligned to whole blocks.");
    case CloudTransferOutOfRange:
        return QStringLiteral("The cloud operation lies outside the file.");
    case CloudTransferTimedOut:
        return QStringLiteral("The cloud file provider did not respond in time.");
    case CloudFileNotHydrated:
        return QStringLiteral("The content of the cloud file is not available on this device.");
    case CloudFetchUnsuccessful:
        return QStringLiteral("The cloud file provider exited unexpectedly.");
    case CloudFetchRefused:
        return QStringLiteral("The cloud file provider does not deliver file content.");
    case CloudFetchServerUnreachable:
        return QStringLiteral("The cloud file provider could not reach the server.");
    default:
        break;
    }
    // Functions here return their own codes and plain errno values through the same number, so
    // whatever is not listed above is looked up as a system error.
    return systemErrorText(int(status));
}

qint32 CloudFiles::registerSyncRoot(const QString &path,
                                    const CloudSyncRootRegistration &registration,
                                    const CloudSyncPolicies &policies, quint32 flags)
{
    CloudSyncRootTable &table = CloudSyncRootTable::instance();
    // The table entry has to exist first: locate() below finds the backend for the root's record
    // through it.
    if (const qint32 result = table.registerRoot(path, registration, policies, flags))
        return result;
    // The root itself is a placeholder folder, in sync, as the system makes it.
    const QString root = CloudSyncRootTable::cleanPath(path);
    const Location location = locate(root);
    CloudPlaceholderRecord record;
    // A root that already has a readable record keeps it, along with its pin state and identity.
    if (readRecord(location, root, &record) != 0) {
        record = CloudPlaceholderRecord();
        record.markedInSync = true;
        if (const qint32 result = writeRecord(location, root, record)) {
            // The registration is taken back, so that a failed call does not leave a root without
            // its record.
            table.unregisterRoot(root);
            return result;
        }
    }
    return 0;
}

qint32 CloudFiles::unregisterSyncRoot(const QString &path)
{
    if (path.isEmpty())
        return EINVAL;
    const QString root = CloudSyncRootTable::cleanPath(path);
    const Location location = locate(root);
    // locate() also succeeds for a folder deep inside a root; only the root's own path may be
    // unregistered.
    if (!location.inRoot || location.root.path != root)
        return CloudSyncRootNotRegistered;
    CloudPlaceholderStore::remove(location.root.backend, location.root.path, root);
    return CloudSyncRootTable::instance().unregisterRoot(root);
}

qint32 CloudFiles::connectSyncRoot(const QString &path, const CloudCallbackRegistration *callbacks,
                                   void *context, quint32 flags, CloudConnectionKey *key)
{
    if (path.isEmpty() || !key)
        return EINVAL;
    const QString root = CloudSyncRootTable::cleanPath(path);
    const Location location = locate(root);
    // As when unregistering, a path inside the root is refused rather than connected to the root
    // around it.
    if (!location.inRoot || location.root.path != root)
        return CloudSyncRootNotRegistered;
    return CloudFetchDispatcher::instance().connect(location.root, callbacks, context, flags, key);
}

qint32 CloudFiles::disconnectSyncRoot(CloudConnectionKey key)
{
    return CloudFetchDispatcher::instance().disconnect(key);
}

bool CloudFiles::isSyncRootConnected(const QString &path)
{
    return CloudFetchDispatcher::instance().isConnected(CloudSyncRootTable::cleanPath(path));
}

qint32 CloudFiles::openFile(const QString &path, CloudFileHandle **handle)
{
    return openHandle(path, false, handle);
}

qint32 CloudFiles::openDirectory(const QString &path, CloudFileHandle **handle)
{
    return openHandle(path, true, handle);
}

void CloudFiles::closeHandle(CloudFileHandle *handle)
{
    if (!handle)
        return;
    ::close(handle->fd);
    delete handle;
}

qint32 CloudFiles::placeholderInfo(CloudFileHandle *handle, CloudPlaceholderInfo *info)
{
    if (!handle || !info)
        return EBADF;
    struct stat st
    { };
    if (::lstat(QFile::encodeName(handle->path).constData(), &st) != 0)
        return errno;
    const Location location = locate(handle->path);
    if (!location.inRoot)
        return CloudNotUnderSyncRoot;
    CloudPlaceholderRecord record;
    if (const int result = readRecord(location, handle->path, &record, &st))
        return result;
    info->pinState = record.pinState;
    // Worked out anew from the size and time on disk at each call, so an edit shows at once
    // without anyone updating the record.
    info->inSyncState
        = isInSync(record, st) ? CloudInSyncState::InSync : CloudInSyncState::NotInSync;
    // The inode number stays the same when the file is renamed within its file system, but differs
    // once a program replaces it with a new file.
    info->fileId = qint64(st.st_ino);
    info->fileIdentity = record.fileIdentity;
    return 0;
}

qint32 CloudFiles::createPlaceholders(const QString &parent, CloudPlaceholderCreateInfo *entries,
                                      int count, quint32 flags, int *created)
{
    Q_UNUSED(flags)
    if (created)
        *created = 0;
    if (!entries || count < 0)
        return EINVAL;
    const QString folder = CloudSyncRootTable::cleanPath(parent);
    const Location location = locate(folder);
    if (!location.inRoot)
        return CloudNotUnderSyncRoot;
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    struct stat parentStat
    { };
    if (::lstat(QFile::encodeName(folder).constData(), &parentStat) != 0)
        return errno;
    if (!S_ISDIR(parentStat.st_mode))
        return ENOTDIR;

    // One bad entry does not stop the rest. If the second of three names exists already, the
    // others are still made, created becomes 2, that entry's result is EEXIST, and the call
    // returns EEXIST.
    qint32 firstFailure = 0;
    for (int i = 0; i < count; ++i) {
        CloudPlaceholderCreateInfo &entry = entries[i];
        const QString &name = entry.relativeFileName;
        // Entries are direct children of the parent; a separator or a dot name would lead to some
        // other folder.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
            || name == QLatin1String("..")) {
            entry.result = EINVAL;
        } else {
            const QString path = folder + QLatin1Char('/') + name;
            const QByteArray native = QFile::encodeName(path);
            const bool directory = entry.metadata.attributes & CloudAttributeDirectory;
            entry.result = 0;
            if (directory) {
                if (::mkdir(native.constData(), 0777) != 0)
                    entry.result = errno;
            } else {
                // O_EXCL makes an existing file fail with EEXIST instead of being opened and
                // resized as a placeholder.
                const int fd
                    = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0) {
                    entry.result = errno;
                } else {
                    // A placeholder holds no data, only the size of what the server has.
                    if (::ftruncate(fd, qMax<qint64>(0, entry.metadata.fileSize)) != 0)
                        entry.result = errno;
                    ::close(fd);
                }
            }
            if (entry.result == 0)
                entry.result = setTimes(path, entry.metadata);
            if (entry.result == 0) {
                CloudPlaceholderRecord record;
                record.dehydrated = !directory;
                record.noOnDemandPopulation
                    = directory && (entry.flags & CloudCreateDisableOnDemandPopulation);
                record.markedInSync = entry.flags & CloudCreateMarkInSync;
                record.fileIdentity = entry.fileIdentity;
                // Taken after the size and the times are set, or the new placeholder would read as
                // changed from the start. The record's mode bits are no part of this;
                // storeRecord() takes them as it shuts the file.
                fingerprint(path, &record);
                entry.result = storeRecord(location, path, &record);
            }
            // With EEXIST the thing at the path was there before this call, and removing it would
            // delete the user's file or folder.
            if (entry.result != 0 && entry.result != EEXIST) {
                // Nothing half made stays behind.
                if (directory)
                    ::rmdir(native.constData());
                else
                    ::unlink(native.constData());
            }
        }
        if (entry.result == 0) {
            if (created)
                ++*created;
        } else if (firstFailure == 0) {
            firstFailure = entry.result;
        }
    }
    return firstFailure;
}

qint32 CloudFiles::convertToPlaceholder(CloudFileHandle *handle, const QByteArray &fileIdentity,
                                        quint32 flags)
{
    if (!handle)
        return EBADF;
    const QString &path = handle->path;
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    struct stat st
    { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno;
    const Location location = locate(path);
    if (!location.inRoot)
        return CloudNotUnderSyncRoot;
    CloudPlaceholderRecord record;
    const int read = readRecord(location, path, &record, &st);
    // Having no record is the normal case here and gets a fresh one. An existing record is carried
    // on, so a second conversion keeps the pin state and the sealed mode.
    if (read != 0 && read != CloudNotAPlaceholder)
        return read;
    if (read == CloudNotAPlaceholder)
        record = CloudPlaceholderRecord();
    record.fileIdentity = fileIdentity;
    if (flags & CloudConvertDehydrate) {
        if (!S_ISREG(st.st_mode))
            return EINVAL;
        // Content is dropped before the record says so. If this fails, the call ends without the
        // file being recorded as dehydrated.
        if (const int result = dehydrateContent(path, qint64(st.st_size)))
            return result;
        record.dehydrated = true;
    }
    if (flags & CloudConvertMarkInSync)
        record.markedInSync = true;
    // Comes after the dehydration, so that the values describe the file as it is left.
    fingerprint(path, &record);
    return storeRecord(location, path, &record);
}

qint32 CloudFiles::updatePlaceholder(CloudFileHandle *handle, const CloudFsMetadata *metadata,
                                     const QByteArray &fileIdentity,
                                     const CloudFileRange *dehydrateRanges, int rangeCount,
                                     quint32 flags)
{
    if (!handle)
        return EBADF;
    const QString &path = handle->path;
    const QByteArray native = QFile::encodeName(path);
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    struct stat st
    { };
    if (::lstat(native.constData(), &st) != 0)
        return errno;
    const Location location = locate(path);
    if (!location.inRoot)
        return CloudNotUnderSyncRoot;
    CloudPlaceholderRecord record;
    if (const int result = readRecord(location, path, &record, &st))
        return result;

    const bool dehydrate = flags & CloudUpdateDehydrate;
    // The single range must start at 0 and reach the end, where a negative length means up to the
    // end. For a file of 5000 bytes, lengths -1 and 5000 pass, while 4096 gives EINVAL.
    if (dehydrate) {
        // Only whole files are dehydrated here.
        if (!S_ISREG(st.st_mode) || rangeCount != 1 || !dehydrateRanges
            || dehydrateRanges[0].offset != 0
            || (dehydrateRanges[0].length >= 0 && dehydrateRanges[0].length < qint64(st.st_size))) {
            return EINVAL;
        }
    }
    if (metadata && S_ISREG(st.st_mode) && metadata->fileSize != qint64(st.st_size)) {
        // A file with content changes its size only by getting new content.
        if (!record.dehydrated && !dehydrate)
            return EINVAL;
        if (const int result = resizeContent(path, metadata->fileSize))
            return result;
    }
    // A file that is dehydrated already has no content to drop; a new size was applied just above.
    if (dehydrate && !record.dehydrated) {
        if (const int result
            = dehydrateContent(path, metadata ? metadata->fileSize : qint64(st.st_size))) {
            return result;
        }
    }
    if (dehydrate)
        record.dehydrated = true;
    if (metadata) {
        // Follows the resizing and dropping of content, both of which touch the modification time.
        if (const int result = setTimes(path, *metadata))
            return result;
    }
    // An empty identity means no change, so this call cannot clear one.
    if (!fileIdentity.isEmpty())
        record.fileIdentity = fileIdentity;
    if (flags & CloudUpdateMarkInSync)
        record.markedInSync = true;
    // Also done for a mark set earlier: this call may have changed the size and times itself, and
    // against the old values the file would count as not in sync.
    if (record.markedInSync)
        fingerprint(path, &record);
    return storeRecord(location, path, &record);
}

qint32 CloudFiles::setPinState(CloudFileHandle *handle, CloudPinState state, CloudSetPinFlag flag)
{
    if (!handle)
        return EBADF;
    // The unsigned comparison also catches negative values, which become very large.
    if (quint32(state) > quint32(CloudPinState::Inherit))
        return EINVAL;
    const QString &path = handle->path;
    const Location location = locate(path);
    if (!location.inRoot)
        return CloudNotUnderSyncRoot;

    // The lock is taken for one item at a time, so a walk through a large tree does not hold up
    // other work until it ends. It also means that a failure midway leaves the earlier items
    // changed.
    const auto setOne = [&location, state](const QString &item) -> int {
        QMutexLocker lock(&CloudPlaceholderStore::changeLock());
        CloudPlaceholderRecord record;
        if (const int result = readRecord(location, item, &record))
            return result;
        // Saves a write for each item that has the state already, which counts in a recursive
        // call.
        if (record.pinState == state)
            return 0;
        record.pinState = state;
        // Written directly rather than through storeRecord(), since a pin state changes neither
        // the content nor the mode bits.
        return writeRecord(location, item, record);
    };

    if (flag != CloudSetPinFlag::RecurseOnly) {
        if (const int result = setOne(path))
            return result;
    }
    // None sets the item alone, RecurseOnly sets just what lies below it, and any other flag does
    // both.
    if (flag != CloudSetPinFlag::None && handle->directory) {
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString item = it.next();
            // What is not a placeholder (a new local file) has no pin state to take.
            const int result = setOne(item);
            // ENOENT is let pass because an entry can be deleted between being listed and being
            // handled.
            if (result != 0 && result != CloudNotAPlaceholder && result != ENOENT)
                return result;
        }
    }
    return 0;
}

quint32 CloudFiles::entryAttributes(const QByteArray &encodedPath, const struct stat &st,
                                    quint32 *reparseTag)
{
    if (reparseTag)
        *reparseTag = 0;
    quint32 attributes
        = S_ISDIR(st.st_mode) ? quint32(CloudAttributeDirectory) : quint32(CloudAttributeNormal);
    const QString path = QFile::decodeName(encodedPath);
    CloudPlaceholderRecord record;
    // No readable record means an ordinary entry, which keeps just its folder or normal attribute.
    if (readRecord(locate(path), path, &record, &st) != 0)
        return attributes;
    // Normal stands for having no other attribute, so it goes before others are added. A pinned
    // dehydrated file ends up with reparse point, sparse and pinned; a folder keeps its directory
    // bit.
    attributes &= ~quint32(CloudAttributeNormal);
    attributes |= CloudAttributeReparsePoint;
    if (reparseTag)
        *reparseTag = cloudReparseTag;
    if (record.dehydrated && S_ISREG(st.st_mode))
        attributes |= CloudAttributeSparse;
    if (record.pinState == CloudPinState::Pinned)
        attributes |= CloudAttributePinned;
    else if (record.pinState == CloudPinState::Unpinned)
        attributes |= CloudAttributeUnpinned;
    return attributes;
}

quint32 CloudFiles::fileAttributes(const QString &path)
{
    const QByteArray native = QFile::encodeName(CloudSyncRootTable::cleanPath(path));
    struct stat st
    { };
    if (path.isEmpty() || ::lstat(native.constData(), &st) != 0)
        return cloudInvalidAttributes;
    return entryAttributes(native, st, nullptr);
}

bool CloudFiles::isDehydratedPlaceholder(const QString &path)
{
    const quint32 attributes = fileAttributes(path);
    // The value for a missing file is ruled out first, or its bits would be read as attributes.
    return attributes != cloudInvalidAttributes && (attributes & CloudAttributeSparse);
}

qint32 CloudFiles::checkContentReadable(const QString &path)
{
    return isDehydratedPlaceholder(path) ? qint32(CloudFileNotHydrated) : 0;
}

bool CloudFiles::sealedPermissions(const QString &path, quint32 *mode)
{
    if (path.isEmpty())
        return false;
    struct stat st
    { };
    // Asked of every file that gets its read-only state: most are no shut placeholder, which
    // the path as given already shows, without making it absolute and clean first.
    if (path.startsWith(QLatin1Char('/')) && ::lstat(QFile::encodeName(path).constData(), &st) == 0
        && (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0)) {
        return false;
    }
    // Relative or unclean paths come this far, as does any file with mode 0; the check is repeated
    // on the clean path before the record is read.
    const QString clean = CloudSyncRootTable::cleanPath(path);
    if (::lstat(QFile::encodeName(clean).constData(), &st) != 0 || !S_ISREG(st.st_mode)
        || (st.st_mode & 07777) != 0) {
        return false;
    }
    CloudPlaceholderRecord record;
    // Mode 0 may be the user's own doing, so the record decides whether there are other bits to
    // report.
    if (readRecord(locate(clean), clean, &record, &st) != 0 || !isShut(record, st))
        return false;
    if (mode)
        *mode = quint32(record.sealedMode);
    return true;
}

qint32 CloudFiles::setSealedPermissions(const QString &path, quint32 mode)
{
    const QString clean = CloudSyncRootTable::cleanPath(path);
    struct stat st
    { };
    if (path.isEmpty())
        return ENOENT;
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    if (::lstat(QFile::encodeName(clean).constData(), &st) != 0)
        return errno;
    const Location location = locate(clean);
    CloudPlaceholderRecord record;
    if (readRecord(location, clean, &record, &st) != 0 || !isShut(record, st))
        return CloudNotAPlaceholder;
    if (record.sealedMode == int(mode & 07777))
        return 0;
    // Only the record changes and the file stays at mode 0. After a call with 0600, a file shut
    // from 0644 opens with 0600 once its content has arrived.
    record.sealedMode = int(mode & 07777);
    return writeRecord(location, clean, record);
}

qint32 CloudFiles::revertPlaceholder(CloudFileHandle *handle)
{
    if (!handle)
        return EBADF;
    const QString &path = handle->path;
    const QByteArray native = QFile::encodeName(path);
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    struct stat st
    { };
    if (::lstat(native.constData(), &st) != 0)
        return errno;
    const Location location = locate(path);
    if (!location.inRoot)
        return CloudNotUnderSyncRoot;
    CloudPlaceholderRecord record;
    const int read = readRecord(location, path, &record, &st);
    // An entry that is no placeholder is already in the wanted state, so this is a success.
    if (read == CloudNotAPlaceholder)
        return 0;
    if (read != 0)
        return read;
    // The bits go back before the record is removed, since nothing else knows them; if the chmod
    // fails, the record stays and the call can be repeated.
    if (isShut(record, st) && ::chmod(native.constData(), mode_t(record.sealedMode)) != 0)
        return errno;
    return CloudPlaceholderStore::remove(location.root.backend, location.root.path, path);
}

qint32 CloudFiles::transferData(CloudConnectionKey connectionKey, CloudTransferKey transferKey,
                                qint32 completionStatus, const char *buffer, qint64 offset,
                                qint64 length)
{
    return CloudFetchDispatcher::instance().transferData(connectionKey, transferKey,
                                                         completionStatus, buffer, offset, length);
}

qint32 CloudFiles::reportProviderProgress(CloudConnectionKey connectionKey,
                                          CloudTransferKey transferKey, qint64 total,
                                          qint64 completed)
{
    return CloudFetchDispatcher::instance().reportProgress(connectionKey, transferKey, total,
                                                           completed);
}

std::shared_ptr<CloudFetch> CloudFiles::requestFetch(const QString &path,
                                                     const CloudProcessInfo &requester,
                                                     qint64 offset, qint64 length)
{
    return CloudFetchDispatcher::instance().requestFetch(path, requester, offset, length);
}

qint32 CloudFiles::cancelFetch(CloudTransferKey transferKey)
{
    return CloudFetchDispatcher::instance().cancelFetch(transferKey);
}

void CloudFiles::setFetchTimeout(int milliseconds)
{
    CloudFetchDispatcher::instance().setFetchTimeout(milliseconds);
}

int CloudFiles::fetchTimeout()
{
    return CloudFetchDispatcher::instance().fetchTimeout();
}

qint32 CloudFiles::requestFetchFromProvider(const QString &path, int timeoutMs)
{
    // A file that is not dehydrated needs no provider, so the answer is given without a socket;
    // the call tells only an existing path from a missing one.
    if (!isDehydratedPlaceholder(path))
        return ::access(QFile::encodeName(path).constData(), F_OK) == 0 ? 0 : ENOENT;
    return CloudFetchRequestServer::requestFromProvider(path, timeoutMs);
}

bool CloudFiles::shutAgain(const QString &path)
{
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    { };
    // An empty file has no missing content to read.
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) == 0
        || st.st_size == 0) {
        return false;
    }
    // From here on, the file is one whose bits somebody changed by hand. It is shut only if the
    // record still calls it dehydrated, the size is the recorded one and no data was written.
    const Location location = locate(path);
    CloudPlaceholderRecord record;
    if (!location.inRoot || readRecord(location, path, &record, &st) != 0 || !record.dehydrated)
        return false;
    // Written into or resized by a program: what it holds is the user's, for the run to keep.
    if (qint64(st.st_size) != record.syncedSize || !holdsNoData(native, st))
        return false;
    // The present bits become the ones to give back: a placeholder that the user set to 0600 is
    // shut again and later opens with 0600.
    if (const int result = sealAndWrite(location, path, &record)) {
        qCWarning(lcCloudFiles) << "Cannot shut the placeholder" << path << result;
        return false;
    }
    return true;
}

// Three outcomes: a finished fetch opens the file, a failed one that wrote something empties it
// again, and a failed one that wrote nothing leaves it alone. The size and time passed in are
// those the file ends up with.
void CloudFiles::completeHydration(const QString &path, qint64 size, qint64 mtimeNs, bool hydrated,
                                   bool written)
{
    // What the user may have put into the file by hand is not the fetch's to drop.
    if (!hydrated && !written)
        return;
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    const Location location = locate(path);
    CloudPlaceholderRecord record;
    if (readRecord(location, path, &record) != 0) {
        qCWarning(lcCloudFiles) << "The placeholder went away during its fetch" << path;
        return;
    }
    if (!hydrated) {
        // Whatever part arrived is dropped: a file is either all there or not at all.
        if (const int result = dehydrateContent(path, size))
            qCWarning(lcCloudFiles) << "Cannot drop the partial content of" << path << result;
        // dehydrateContent() puts back the time it found, which is that of the partial write, so
        // the time given by the caller has to be set after it.
        restoreMtime(path, mtimeNs);
        // A placeholder made before files were shut is shut now.
        if (!record.isSealed()) {
            if (const int result = sealAndWrite(location, path, &record))
                qCWarning(lcCloudFiles) << "Cannot shut the placeholder" << path << result;
        }
        // The record still says dehydrated here, so a later request can fetch the file again.
        return;
    }
    // Writing the content moved the modification time. With the given one back, a file marked in
    // sync does not look edited just because it was fetched.
    restoreMtime(path, mtimeNs);
    // Cleared before the record is written, and with all content in place, so that no reader of
    // the record takes a file with holes for a complete one.
    record.dehydrated = false;
    if (const int result = unsealAndWrite(location, path, &record))
        qCWarning(lcCloudFiles) << "Cannot record the hydration of" << path << result;
}

} // namespace ZAV::Platform
