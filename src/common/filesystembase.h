#pragma once

#include "tarvolib.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include <filesystem>

class QFile;

namespace ZAV {

// The local file-system operations of the sync engine, the journal, the virtual-files
// plug-ins and the desktop program. Paths are in the internal form ('/' separators,
// absolute).
//
// Names that end in ".lnk" take a second road that looks at the entry itself: on Windows
// the file information resolves shortcuts to their targets. "info" is a file information
// the caller may already hold; it is used only when its file path equals the path.
namespace FileSystem {

// The extended-length form of the path ("\\?\C:\a"): separators made native, nothing
// else normalised. The system calls of this build take paths as they are.
TARVO_EXPORT QString longWinPath(const QString &inpath);
TARVO_EXPORT QString pathtoUNC(const QString &str);

TARVO_EXPORT bool fileExists(const QString &filename, const QFileInfo &info = QFileInfo());
TARVO_EXPORT bool isDir(const QString &filename, const QFileInfo &info = QFileInfo());
TARVO_EXPORT bool isFile(const QString &filename, const QFileInfo &info = QFileInfo());
TARVO_EXPORT bool isSymLink(const QString &filename, const QFileInfo &info = QFileInfo());
// A folder that is a mount point of another volume.
TARVO_EXPORT bool isJunction(const QString &filename);
TARVO_EXPORT bool isLnkFile(const QString &filename);

TARVO_EXPORT bool isFileHidden(const QString &filename);
TARVO_EXPORT void setFileHidden(const QString &filename, bool hidden);

// False after a file-system error (logged) on the ".lnk" road.
TARVO_EXPORT bool isReadable(const QString &filename, const QFileInfo &info = QFileInfo());
TARVO_EXPORT bool isWritable(const QString &filename, const QFileInfo &info = QFileInfo());

// The permission bits of the path, following links; perms::unknown when the path does
// not exist. Throws std::filesystem::filesystem_error ("status") on other failures.
TARVO_EXPORT std::filesystem::perms filePermissionsWin(const QString &filename);
// Makes the path read-only when the set has no write bit, writable for its owner
// otherwise; nothing when it does not exist. Throws std::filesystem::filesystem_error
// ("permissions").
TARVO_EXPORT void setFilePermissionsWin(const QString &filename,
                                        std::filesystem::perms permissions);

TARVO_EXPORT void setFileReadOnly(const QString &filename, bool readonly);
// Makes the file read-only, but writable only when it is not writable yet; true when it
// did something.
TARVO_EXPORT bool setFileReadOnlyWeak(const QString &filename, bool readonly);

// Whether another process holds a lock on the file; a missing file is not locked.
TARVO_EXPORT bool isFileLocked(const QString &fileName);

// Renames without replacing an existing target.
TARVO_EXPORT bool rename(const QString &originFileName, const QString &destinationFileName,
                         QString *errorString = nullptr);
// Moves a finished temporary file over its final name, replacing it.
TARVO_EXPORT bool uncheckedRenameReplace(const QString &originFileName,
                                         const QString &destinationFileName, QString *errorString);
// Removes a file, read-only or not.
TARVO_EXPORT bool remove(const QString &fileName, QString *errorString = nullptr);
TARVO_EXPORT bool moveToTrash(const QString &filename, QString *errorString = nullptr);

// Opens the file named by the object for reading while others may go on reading,
// writing, renaming or deleting it, and puts the position at the offset.
TARVO_EXPORT bool openAndSeekFileSharedRead(QFile *file, QString *errorOrNull, qint64 seek);

// Whether the path names an exclude-list file.
TARVO_EXPORT bool isExcludeFile(const QString &filePath);

// The name of the file system of the volume that holds the path ("NTFS", "FAT",
// "ext4", ...); empty when it cannot be told.
QString fileSystemForPath(const QString &path);

TARVO_EXPORT void setFolderMinimumPermissions(const QString &filename);

} // namespace FileSystem

TARVO_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcFileSystem)

} // namespace ZAV
