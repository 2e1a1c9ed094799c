#include "qtlockedfile.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>

namespace SharedTools {

namespace {

Q_LOGGING_CATEGORY(lcLockedFile, "brennicdrive.gui.lockedfile", QtInfoMsg)

int flockOperation(QtLockedFile::LockMode mode, bool block)
{
    const int operation = mode == QtLockedFile::LockRead ? LOCK_SH : LOCK_EX;
    return block ? operation : operation | LOCK_NB;
}

} // namespace

QtLockedFile::QtLockedFile() = default;

QtLockedFile::QtLockedFile(const QString &name)
    : QFile(name)
{ }

QtLockedFile::~QtLockedFile()
{
    if (isOpen())
        unlock();
}

bool QtLockedFile::hasLock() const
{
    return _lockMode != LockNone;
}

QtLockedFile::LockMode QtLockedFile::lockMode() const
{
    return _lockMode;
}

bool QtLockedFile::lock(LockMode mode, bool block)
{
    if (!isOpen()) {
        qCWarning(lcLockedFile) << "QtLockedFile::lock(): file is not opened";
        return false;
    }
    if (mode == LockNone)
        return unlock();
    if (mode == _lockMode)
        return true;
    if (_lockMode != LockNone)
        unlock();
    // unlock() closed the file; a lock wanted in its place needs it open again.
    if (!isOpen() && !open(QIODevice::ReadWrite))
        return false;
    return takeLock(mode, block);
}

// A holder that gives the lock up removes the file, and the next one creates a new file under
// the same name. A lock won on the removed file would exclude nobody, so a lock only counts
// once the name still leads to the file it was taken on.
bool QtLockedFile::takeLock(LockMode mode, bool block)
{
    const OpenMode openedWith = openMode();
    for (;;) {
        int result;
        do {
            result = ::flock(handle(), flockOperation(mode, block));
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            if (errno != EWOULDBLOCK)
                qCWarning(lcLockedFile).nospace()
                    << "QtLockedFile::lock(): flock: " << std::strerror(errno);
            return false;
        }
        if (stillNamesOpenFile()) {
            _lockMode = mode;
            return true;
        }
        ::flock(handle(), LOCK_UN);
        close();
        if (!open(openedWith))
            return false;
    }
}

bool QtLockedFile::stillNamesOpenFile() const
{
    struct stat byName
    { };
    struct stat byHandle
    { };
    if (::stat(QFile::encodeName(fileName()).constData(), &byName) != 0
        || ::fstat(handle(), &byHandle) != 0)
        return false;
    return byName.st_dev == byHandle.st_dev && byName.st_ino == byHandle.st_ino;
}

bool QtLockedFile::unlock()
{
    if (!isOpen()) {
        qCWarning(lcLockedFile) << "QtLockedFile::unlock(): file is not opened";
        return false;
    }
    if (!hasLock())
        return true;

    // The file goes while the lock is still held, so nobody can take a lock on it that a
    // newcomer (who creates a new file) would not see. Other readers may still hold a shared
    // lock: the file stays for them.
    const bool alone = _lockMode == LockWrite || ::flock(handle(), LOCK_EX | LOCK_NB) == 0;
    if (alone)
        QFile::remove(fileName());
    if (::flock(handle(), LOCK_UN) != 0) {
        qCWarning(lcLockedFile).nospace()
            << "QtLockedFile::unlock(): flock: " << std::strerror(errno);
        return false;
    }
    _lockMode = LockNone;
    close();
    return true;
}

} // namespace SharedTools
