#include "openfileprocesses.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAV::Platform {

namespace {

QByteArray readSmallFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray content;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof(buffer))) > 0)
        content.append(buffer, got);
    ::close(fd);
    return content;
}

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot; -1 when the
// process is gone. A pid that was reused between two reads shows another start time.
qint64 processStartTime(const QByteArray &procDir)
{
    const QByteArray stat = readSmallFile(procDir + "/stat");
    // The command name (field 2) may hold spaces and parentheses: skip past its end.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    // fields[0] is field 3 (state), so field 22 is fields[19].
    bool ok = false;
    const qint64 ticks = fields.size() < 20 ? 0 : fields.at(19).toLongLong(&ok);
    return ok ? ticks : -1;
}

QString processName(const QByteArray &procDir)
{
    char target[4096];
    const ssize_t length
        = ::readlink(QByteArray(procDir + "/exe").constData(), target, sizeof(target) - 1);
    if (length > 0) {
        QByteArray path(target, length);
        // The link of a replaced executable ends in this marker.
        if (path.endsWith(" (deleted)"))
            path.chop(10);
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray name = path.mid(slash + 1);
        if (!name.isEmpty())
            return QFile::decodeName(name);
    }
    // Other users' processes (and kernel threads) hide their executable; the command
    // name is still readable.
    return QString::fromUtf8(readSmallFile(procDir + "/comm").trimmed());
}

bool holdsFile(const QByteArray &procDir, dev_t device, ino_t inode)
{
    const QByteArray fdDir = procDir + "/fd";
    DIR *stream = ::opendir(fdDir.constData());
    if (!stream)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(stream)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info
        { };
        if (::stat(QByteArray(fdDir + '/' + entry->d_name).constData(), &info) == 0
            && info.st_dev == device && info.st_ino == inode) {
            found = true;
            break;
        }
    }
    ::closedir(stream);
    return found;
}

} // namespace

QList<OpenFileProcess> processesHoldingFileOpen(const QString &path)
{
    QList<OpenFileProcess> result;
    struct stat target
    { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &target) != 0)
        return result;

    DIR *proc = ::opendir("/proc");
    if (!proc)
        return result;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (pid == 0 || *end != '\0')
            continue;
        const QByteArray procDir = QByteArrayLiteral("/proc/") + entry->d_name;
        const qint64 startedBefore = processStartTime(procDir);
        if (startedBefore < 0 || !holdsFile(procDir, target.st_dev, target.st_ino))
            continue;
        const QString name = processName(procDir);
        // Only report what we saw of one and the same process.
        if (processStartTime(procDir) != startedBefore || name.isEmpty())
            continue;
        result.append({static_cast<quint32>(pid), name});
    }
    ::closedir(proc);
    std::sort(result.begin(), result.end(), [](const OpenFileProcess &a, const OpenFileProcess &b) {
        return a.processId < b.processId;
    });
    return result;
}

} // namespace ZAV::Platform
