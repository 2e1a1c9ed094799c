#pragma once

#include <QFile>
#include <QString>

namespace SharedTools {

// A file whose path names a lock that processes share: many readers or one writer. The file
// must be open before it is locked. Giving up a lock also closes and removes the file, so a
// lock file exists only while somebody holds it.
//
// The lock belongs to this object (not to the process), so two objects on the same path
// exclude each other within one process too.
class QtLockedFile : public QFile
{
public:
    enum LockMode {
        LockNone = 0,
        LockRead = 1,
        LockWrite = 2,
    };

    QtLockedFile();
    explicit QtLockedFile(const QString &name);
    ~QtLockedFile() override;

    // Waits as long as needed when block is true, else tests once. True when the lock is held.
    bool lock(LockMode mode, bool block = true);
    bool unlock();
    bool hasLock() const;
    LockMode lockMode() const;

private:
    bool takeLock(LockMode mode, bool block);
    bool stillNamesOpenFile() const;

    LockMode _lockMode = LockNone;
};

} // namespace SharedTools
