#pragma once

#include "tavrelsynclib.h"

#include "filesystembase.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace ZAV {

// What synchronisation asks of a local file beyond its existence, and what it changes on
// disk. The base operations of this namespace live in the low-level library.
namespace FileSystem {

enum class FolderPermissions {
    ReadOnly = 0,
    ReadWrite = 1,
};

// The document an office lock file belongs to.
struct TAVRELSYNC_EXPORT FileLockingInfo
{
    enum class Type {
        Unset = -1,
        // The lock file exists: the document is open.
        Locked = 0,
        // The lock file is gone: the document was closed.
        Unlocked = 1,
    };

    // Absolute path of the document; empty when none was found.
    QString path;
    Type type = Type::Unset;
};

// Seconds since the epoch; falls back to QFileInfo when the entry cannot be queried or
// reports no time.
TAVRELSYNC_EXPORT qint64 getModTime(const QString &filename);

// Bytes; a shortcut file is measured as the file it is, not as its target.
TAVRELSYNC_EXPORT qint64 getSize(const QString &filename);

// The file index of the entry; false (inode untouched) when it cannot be queried.
TAVRELSYNC_EXPORT bool getInode(const QString &filename, quint64 *inode);

// Sets access and modification time to the same second.
TAVRELSYNC_EXPORT bool setModTime(const QString &filename, qint64 modTime);

// What tells one content of a local file from a later one without reading it: the size, the
// modification time to the nanosecond, the status change time (which every write moves and no
// program sets back) and the file index. Within a run this sees a rewrite that keeps the size
// and the second of the modification time.
struct TAVRELSYNC_EXPORT FileState
{
    qint64 size = -1;
    qint64 mtimeNsec = 0;
    qint64 ctimeNsec = 0;
    quint64 inode = 0;

    // False when the file could not be queried.
    bool isValid() const { return size >= 0; }
    bool operator==(const FileState &other) const
    {
        return size == other.size && mtimeNsec == other.mtimeNsec && ctimeNsec == other.ctimeNsec
            && inode == other.inode;
    }
    bool operator!=(const FileState &other) const { return !(*this == other); }
};

// The state of the file itself (a link is not followed); an invalid one when it cannot be
// queried.
TAVRELSYNC_EXPORT FileState fileState(const QString &filename);

// True when the size or the modification time differs from what was seen before.
TAVRELSYNC_EXPORT bool fileChanged(const QString &fileName, qint64 previousSize,
                                   qint64 previousMtime);

// The check before a file is used: an unreadable time (0 or less) never counts as a change,
// and a previous time of 0 or less means the time is not compared.
TAVRELSYNC_EXPORT bool verifyFileUnchanged(const QString &fileName, qint64 previousSize,
                                           qint64 previousMtime);

// A dehydrated placeholder still shut to every program: nothing was written into it here.
TAVRELSYNC_EXPORT bool isShutPlaceholder(const QString &fileName);

// Byte-wise comparison of two files.
bool fileEquals(const QString &fn1, const QString &fn2);

// The extension (after the last '.') is one an office suite writes lock files for.
TAVRELSYNC_EXPORT bool isMatchingOfficeFileExtension(const QString &path);

// The lock-file prefix the last component of the path starts with, or an empty text.
TAVRELSYNC_EXPORT QString filePathLockFilePatternMatch(const QString &path);

// The lock files directly in the folder.
TAVRELSYNC_EXPORT QStringList findAllLockFilesInDir(const QString &dirPath);

// The document the lock file belongs to; lockFileNamePattern is the prefix that
// filePathLockFilePatternMatch found.
TAVRELSYNC_EXPORT FileLockingInfo lockFileTargetFilePath(const QString &lockFilePath,
                                                         const QString &lockFileNamePattern);

// Never throws; a path that does not exist is not read-only.
TAVRELSYNC_EXPORT bool isFolderReadOnly(const std::filesystem::path &path) noexcept;

// Makes the folder read-only or writable for its users; never throws, failures are logged.
TAVRELSYNC_EXPORT bool setFolderPermissions(const QString &path,
                                            FolderPermissions permissions) noexcept;

// Removes the folder and everything below it; links are removed, never followed. Every
// removed entry is reported to onDeleted (path, whether it was a folder), every failure adds
// one text to errors. True when everything was removed.
TAVRELSYNC_EXPORT bool
removeRecursively(const QString &path,
                  const std::function<void(const QString &path, bool isDir)> &onDeleted = nullptr,
                  QStringList *errors = nullptr);

// Gives a folder the permissions for the guard's lifetime and restores what it found.
class TAVRELSYNC_EXPORT FilePermissionsRestore
{
public:
    explicit FilePermissionsRestore(const QString &path, FolderPermissions temporaryPermissions);
    FilePermissionsRestore(const FilePermissionsRestore &other) = default;
    FilePermissionsRestore &operator=(const FilePermissionsRestore &other) = default;
    ~FilePermissionsRestore();

private:
    QString _path;
    FolderPermissions _initialPermissions = FolderPermissions::ReadWrite;
    bool _rollbackNeeded = false;
};

} // namespace FileSystem

} // namespace ZAV
