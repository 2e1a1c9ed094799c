#include "filelocks.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ZAV::Platform {

namespace {
// One line of the kernel's lock table, for example
//   "3: FLOCK  ADVISORY  WRITE 4711 08:01:393219 0 EOF"
//   "4: OFDLCK ADVISORY  READ  -1 fd:00:1234 0 EOF"
//   "5: -> POSIX ADVISORY WRITE 4712 08:01:393219 0 EOF"   (waiting, not held)
bool lineHoldsLockOn(const QByteArray &line, const QByteArray &fileId, qint64 ownPid)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    // number, type, mode, access, pid, device:inode, start, end
    if (fields.size() < 6 || fields.at(1) == "->")
        return false;
    if (fields.at(5) != fileId)
        return false;
    bool ok = false;
    const qint64 pid = fields.at(4).toLongLong(&ok);
    // Record locks of this process do not lock it out. Open-file-description locks
    // show no owner (-1): they count.
    return !(ok && pid == ownPid);
}
} // namespace

bool isLockedByOtherProcess(const QString &path)
{
    struct stat st
    { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;

    // The table writes the device as hex major:minor and the inode in decimal.
    const QByteArray fileId = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(static_cast<quint64>(st.st_ino));

    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // A sequential file: read it line by line to the end.
    const qint64 ownPid = ::getpid();
    while (true) {
        const QByteArray line = locks.readLine();
        if (line.isEmpty())
            break;
        if (lineHoldsLockOn(line, fileId, ownPid))
            return true;
    }
    return false;
}

} // namespace ZAV::Platform
