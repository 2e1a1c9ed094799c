/*
 * Gives the tests small helpers for files, time limits and system facts. Failures come back as
 * false, zero or an empty array, so the caller has to check them. The placeholder checks rely on
 * Linux file calls and look at the file's mode and holes, not at its name.
 */
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestUtils {

bool writeFile(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

qint64 timeBudgetMs(qint64 normalBuildMs)
{
#ifdef TAVREL_SANITIZED_BUILD
    return 3 * normalBuildMs;
#else
    return normalBuildMs;
#endif
}

bool holdsNoData(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st
    { };
    // Only a file with mode 0 is opened up, and just for one open call. The descriptor keeps
    // working after the mode is back at 0.
    if (fd < 0 && errno == EACCES && ::lstat(native.constData(), &st) == 0
        && (st.st_mode & 07777) == 0 && ::chmod(native.constData(), S_IRUSR) == 0) {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        ::chmod(native.constData(), 0);
    }
    if (fd < 0)
        return false;
    // ENXIO means no data from offset 0 to the end; an empty file gives it too.
    const bool noData = ::lseek(fd, 0, SEEK_DATA) < 0 && errno == ENXIO;
    ::close(fd);
    return noData;
}

bool isShut(const QString &path)
{
    struct stat st
    { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
        && (st.st_mode & 07777) == 0;
}

QByteArray lengthPrefixed(quint32 announced, const QByteArray &payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    // For example, 5 becomes the bytes 00 00 00 05.
    qToBigEndian<quint32>(announced, bytes.data());
    return bytes + payload;
}

int changeQueueLimit()
{
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toInt();
}

} // namespace TestUtils
