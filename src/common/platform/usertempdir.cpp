#include "usertempdir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAV::Platform {

bool ensurePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;

    // Check through a descriptor of the folder itself, so nothing can be swapped in between
    // the check and the chmod.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    { };
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

QString userTempPath()
{
    const QString name = QStringLiteral("/tavrel-%1").arg(::geteuid());

    const QString inTemp = QDir::tempPath() + name;
    if (ensurePrivateFolder(inTemp))
        return inTemp;

    // The shared temp folder lets anyone take our name first; the runtime folder cannot be
    // squatted, so it is the fallback (it is small, hence not the first choice for logs).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        struct stat st
        { };
        const QByteArray native = QFile::encodeName(runtime);
        if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) == 0) {
            const QString inRuntime = runtime + name;
            if (ensurePrivateFolder(inRuntime))
                return inRuntime;
        }
    }
    return {};
}

bool openForWritingNoFollow(QFile &file, const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace ZAV::Platform
