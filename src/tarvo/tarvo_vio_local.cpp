#include "tarvo_vio_local.h"

#include "asserts.h"
#include "fileattributes.h"
#include "utilitysystem.h"
#include "vfs.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTarvoVioLocal, "brennicdrive.sync.tarvo.vio_local", QtInfoMsg)

namespace {

// The file index without the bits that NTFS uses for the record's sequence number: journals
// store 48 bits, whatever the file system.
constexpr uint64_t fileIndexMask = 0xFFFFFFFFFFFFULL;

constexpr long microsecondsPerSecond = 1000000;

// What the folder listing alone tells of an entry whose own query failed.
mode_t modeFromDirentType(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return S_IFREG;
    case DT_DIR:
        return S_IFDIR;
    case DT_LNK:
        return S_IFLNK;
    case DT_FIFO:
        return S_IFIFO;
    case DT_SOCK:
        return S_IFSOCK;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    default:
        return 0;
    }
}

ItemType typeFromMode(mode_t mode)
{
    if (S_ISLNK(mode))
        return ItemTypeSoftLink;
    if (S_ISDIR(mode))
        return ItemTypeDirectory;
    if (S_ISREG(mode))
        return ItemTypeFile;
    // FIFOs, sockets and devices have no content to sync.
    return ItemTypeSkip;
}

void fillFromStat(tarvo_file_stat_s *buf, const struct stat &st)
{
    buf->inode = static_cast<uint64_t>(st.st_ino) & fileIndexMask;
    // A folder's own size is file-system bookkeeping, not content.
    buf->size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    // tv_sec is already rounded down: before 1970 the nanoseconds count upwards from it.
    buf->modtime = static_cast<int64_t>(st.st_mtim.tv_sec);
}

// The hidden mark as FileSystem::isFileHidden decides it, a dot-name or the hidden
// attribute, taken on the bytes at hand: going through texts and file information for
// every entry would cost more than the rest of the listing.
bool entryIsHidden(const tarvo_vio_find_data_s &findData)
{
    if (findData.name.startsWith('.'))
        return true;
    // Only files and folders can carry user attributes.
    if (!S_ISREG(findData.st.st_mode) && !S_ISDIR(findData.st.st_mode))
        return false;
    char value = 0;
    return ::lgetxattr(findData.path.constData(), ZAV::Platform::hiddenAttributeName, &value,
                       sizeof(value))
        >= 0;
}

void logQueryFailure(const char *what, const QString &path, int error)
{
    qCCritical(lcTarvoVioLocal) << what << path << ZAV::Utility::formatWinError(error);
}

} // namespace

tarvo_vio_handle_t *tarvo_vio_local_opendir(const QString &name)
{
    DIR *dh = ::opendir(QFile::encodeName(name).constData());
    if (!dh) {
        // Only a folder that is not there is "not found"; everything else means the folder
        // cannot be read.
        errno = errno == ENOENT ? ENOENT : EACCES;
        return nullptr;
    }
    auto *handle = new tarvo_vio_handle_t;
    handle->dh = dh;
    handle->findData.dirFd = ::dirfd(dh);
    handle->path = name.endsWith(QLatin1Char('/')) ? name : name + QLatin1Char('/');
    handle->encodedPath = QFile::encodeName(handle->path);
    return handle;
}

std::unique_ptr<tarvo_file_stat_s> tarvo_vio_local_readdir(tarvo_vio_handle_t *handle,
                                                           ZAV::Vfs *vfs)
{
    errno = 0;
    if (!handle || !handle->dh) {
        errno = EBADF;
        return nullptr;
    }

    struct dirent *entry = nullptr;
    for (;;) {
        errno = 0;
        entry = ::readdir(handle->dh);
        if (!entry) {
            const int error = errno;
            if (error != 0) {
                qCWarning(lcTarvoVioLocal, "readdir error %d", error);
                errno = EACCES;
            }
            return nullptr;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            break;
    }

    tarvo_vio_find_data_s &findData = handle->findData;
    findData.name = QByteArray(entry->d_name);
    // The buffer of the previous entry is reused: no allocation per entry.
    findData.path.truncate(0);
    findData.path.append(handle->encodedPath).append(findData.name);
    findData.st = {};
    findData.statErrno = 0;
    if (::fstatat(findData.dirFd, entry->d_name, &findData.st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since the listing, or not ours to query: keep what the listing said.
        findData.statErrno = errno;
        findData.st.st_mode = modeFromDirentType(entry->d_type);
    }
    findData.isHidden = entryIsHidden(findData);

    auto fileStat = std::make_unique<tarvo_file_stat_s>();
    fileStat->path = findData.name;

    // The backend may claim the entry as a placeholder, or adjust the find data for the
    // reader's own classification.
    if (!vfs || !vfs->statTypeVirtualFile(fileStat.get(), &findData))
        fileStat->type = typeFromMode(findData.st.st_mode);
    fileStat->isHidden = findData.isHidden;

    if (findData.statErrno != 0) {
        // Listed all the same, so that one entry does not stop the folder.
        logQueryFailure("fstatat failed on", QFile::decodeName(findData.path), findData.statErrno);
        fileStat->type = ItemTypeSkip;
        errno = findData.statErrno;
        return fileStat;
    }
    fillFromStat(fileStat.get(), findData.st);
    errno = 0;
    return fileStat;
}

int tarvo_vio_local_closedir(tarvo_vio_handle_t *handle)
{
    if (!handle) {
        errno = EBADF;
        return -1;
    }
    int rc = 0;
    if (!handle->dh || ::closedir(handle->dh) != 0) {
        errno = EBADF;
        rc = -1;
    }
    delete handle;
    return rc;
}

int tarvo_vio_local_stat(const QString &uri, tarvo_file_stat_s *buf)
{
    if (!ASSERT(buf)) {
        errno = EINVAL;
        return -1;
    }
    // The entry itself, a link not followed; no rights to its content needed. One query of
    // the name: opening a handle first cost two more system calls for every file asked about.
    struct stat st
    { };
    if (::fstatat(AT_FDCWD, QFile::encodeName(uri).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        logQueryFailure("fstatat failed on", uri, error);
        errno = error;
        return -1;
    }
    fillFromStat(buf, st);
    return 0;
}

int c_utimes(const QString &uri, const struct timeval *times)
{
    struct timespec fileTimes[2];
    const struct timespec *timesToSet = nullptr;
    if (times) {
        // Microseconds outside one second still count, as they would in a file time.
        for (int i = 0; i < 2; ++i) {
            long long seconds = times[i].tv_sec + times[i].tv_usec / microsecondsPerSecond;
            long microseconds = times[i].tv_usec % microsecondsPerSecond;
            if (microseconds < 0) {
                microseconds += microsecondsPerSecond;
                --seconds;
            }
            fileTimes[i].tv_sec = static_cast<time_t>(seconds);
            fileTimes[i].tv_nsec = microseconds * 1000;
        }
        timesToSet = fileTimes;
    }
    if (::utimensat(AT_FDCWD, QFile::encodeName(uri).constData(), timesToSet, 0) != 0) {
        switch (errno) {
        case ENOTDIR:
            errno = ENOTDIR;
            break;
        case EACCES:
        case EPERM:
            errno = EACCES;
            break;
        default:
            errno = ENOENT;
            break;
        }
        return -1;
    }
    return 0;
}
