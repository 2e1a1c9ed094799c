#include "filerename.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAV::Platform {

namespace {
class Fd
{
public:
    explicit Fd(int fd)
        : _fd(fd)
    { }
    ~Fd()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    // Closes now, so that a failing close (deferred write errors) is seen.
    int close()
    {
        const int rc = ::close(_fd);
        _fd = -1;
        return rc;
    }

private:
    int _fd;
};

// Errors of fsync that only say "nothing to flush here".
bool syncUnsupported(int error)
{
    return error == EINVAL || error == EROFS || error == ENOTSUP;
}

// Flushes a file's data before it takes its final name. An entry we cannot open for
// reading (a link, a file without read permission) is left as it is.
int syncEntry(const QByteArray &path)
{
    Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid())
        return 0;
    if (::fsync(fd.get()) != 0 && !syncUnsupported(errno))
        return errno;
    return 0;
}

// Makes the new name durable. Failures are not reported: the move itself is done.
void syncParentOf(const QString &path)
{
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    Fd fd(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

// Copies a regular file's content, mode and times to a new file, flushed. The target
// must not exist.
int copyFileExclusive(const QByteArray &from, const QByteArray &to)
{
    Fd in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return errno;
    struct stat st
    { };
    if (::fstat(in.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EXDEV;
    Fd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid())
        return errno;

    int error = 0;
    char buffer[64 * 1024];
    while (error == 0) {
        const ssize_t got = ::read(in.get(), buffer, sizeof(buffer));
        if (got < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t put = ::write(out.get(), buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno != EINTR)
                    error = errno;
                continue;
            }
            done += put;
        }
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (error == 0 && ::fchmod(out.get(), st.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ::futimens(out.get(), times) != 0)
        error = errno;
    if (error == 0 && ::fsync(out.get()) != 0 && !syncUnsupported(errno))
        error = errno;
    if (error == 0 && out.close() != 0)
        error = errno;
    if (error != 0)
        ::unlink(to.constData());
    return error;
}

int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;

    // The file system cannot refuse to replace by itself: a hard link can, for files.
    if (::link(from.constData(), to.constData()) == 0) {
        if (::unlink(from.constData()) == 0)
            return 0;
        const int unlinkError = errno;
        ::unlink(to.constData());
        return unlinkError;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK)
        return errno;
    // Folders and file systems without hard links: test, then move. Not atomic, but the
    // best this file system offers.
    struct stat st
    { };
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}
} // namespace

int moveNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int error = renameNoReplace(source, target);
    if (error == EXDEV) {
        error = copyFileExclusive(source, target);
        if (error == 0 && ::unlink(source.constData()) != 0) {
            error = errno;
            ::unlink(target.constData());
        }
    }
    if (error == 0)
        syncParentOf(to);
    return error;
}

int moveReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (int error = syncEntry(source))
        return error;

    if (::rename(source.constData(), target.constData()) != 0) {
        if (errno != EXDEV)
            return errno;
        // Copy beside the target first, so that the target is replaced in one step.
        const QFileInfo targetInfo(to);
        const QByteArray temporary = QFile::encodeName(
            targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName()
            + QStringLiteral(".~move%1").arg(::getpid()));
        ::unlink(temporary.constData());
        if (int error = copyFileExclusive(source, temporary))
            return error;
        if (::rename(temporary.constData(), target.constData()) != 0) {
            const int error = errno;
            ::unlink(temporary.constData());
            return error;
        }
        ::unlink(source.constData());
    }
    syncParentOf(to);
    return 0;
}

} // namespace ZAV::Platform
