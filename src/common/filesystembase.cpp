/*
 * Answers questions about local paths and changes them: kind, visibility, permissions, locks,
 * renaming, removal and opening for reading. Most queries ask isLnkFile() first and then turn
 * either to the Platform helpers and std::filesystem or to Qt's file classes. The functions that
 * change permissions also ask whether the path is a shut placeholder and, if so, work on its
 * recorded permissions instead of the file's. Replacing and removing first lift a read-only state
 * through isWritable() and setFileReadOnly(). Nothing is remembered between calls.
 */
#include "filesystembase.h"

#include "utility.h"

#include "platform/cloudfiles.h"
#include "platform/fileattributes.h"
#include "platform/filelocks.h"
#include "platform/filerename.h"
#include "platform/systemerror.h"
#include "platform/volumeinfo.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ZAV {

Q_LOGGING_CATEGORY(lcFileSystem, "brennicdrive.sync.filesystem", QtInfoMsg)

namespace {
// The caller's information when it describes the same path, else a fresh one.
QFileInfo infoFor(const QString &filename, const QFileInfo &info)
{
    // The default argument has no path, so it fails this test for any real name. A matching one is
    // used with whatever it has cached; after changing the file, a caller must refresh it or pass
    // none.
    if (info.filePath() == filename)
        return info;
    return QFileInfo(filename);
}

// Encodes the name as QFile does, so that std::filesystem and Qt reach the same entry.
fs::path stdPath(const QString &filename)
{
    return fs::path(QFile::encodeName(filename).toStdString());
}

constexpr fs::perms allWrite
    = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

const char *readOnlyText(bool readonly)
{
    return readonly ? "readonly" : "read write";
}

// A dehydrated placeholder is shut to every program (it has no permission bits) until its
// content is there. The permissions it gets back then are the file's own: its read-only state
// is theirs, and changing it must never open the shut file.
bool shutFilePermissions(const QString &filename, fs::perms *permissions)
{
    // The mode counts only when the call returns true; otherwise *permissions stays as the caller
    // set it. The mask keeps the low twelve bits: 0100644 would give 0644.
    quint32 mode = 0;
    if (!Platform::CloudFiles::sealedPermissions(filename, &mode))
        return false;
    *permissions = fs::perms(mode) & fs::perms::mask;
    return true;
}

// A nonzero result is a failure and ends in the log only, so setFilePermissionsWin() does not
// throw for a shut file.
void setShutFilePermissions(const QString &filename, fs::perms permissions)
{
    if (const qint32 result = Platform::CloudFiles::setSealedPermissions(
            filename, quint32(permissions & fs::perms::mask))) {
        qCWarning(lcFileSystem) << "Cannot keep the permissions of" << filename
                                << Platform::CloudFiles::errorText(result);
    }
}

// Errors that only say the path is not there: these read as "unknown", not as failures.
bool isNotFoundError(const std::error_code &error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory
        || error == std::errc::filename_too_long;
}
} // namespace

QString FileSystem::longWinPath(const QString &inpath)
{
    return pathtoUNC(inpath);
}

// Slashes are turned first, so the prefix tests see one form. D:/docs/a becomes \\?\D:\docs\a,
// while /home/a becomes \home\a and then \\?\home\a, its own backslash completing the prefix. A
// path that already starts with two backslashes gets no prefix, so a second call changes nothing.
QString FileSystem::pathtoUNC(const QString &str)
{
    if (str.isEmpty())
        return str;
    QString path = str;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (path.startsWith(QLatin1String("\\\\")))
        return path;
    if (path.startsWith(QLatin1Char('\\')))
        return QStringLiteral("\\\\?") + path;
    return QStringLiteral("\\\\?\\") + path;
}

// For a shortcut, readable attributes count as existing. QFileInfo follows links instead: a
// symbolic link whose target is gone reads as missing.
bool FileSystem::fileExists(const QString &filename, const QFileInfo &info)
{
    if (isLnkFile(filename))
        return Platform::attributesReadable(filename);
    return infoFor(filename, info).exists();
}

bool FileSystem::isDir(const QString &filename, const QFileInfo &info)
{
    if (isLnkFile(filename))
        return Platform::isDirectoryEntry(filename);
    return infoFor(filename, info).isDir();
}

bool FileSystem::isFile(const QString &filename, const QFileInfo &info)
{
    if (isLnkFile(filename)) {
        // A missing shortcut is no file either.
        return Platform::attributesReadable(filename) && !Platform::isDirectoryEntry(filename);
    }
    return infoFor(filename, info).isFile();
}

bool FileSystem::isSymLink(const QString &filename, const QFileInfo &info)
{
    if (isLnkFile(filename))
        return isJunction(filename);
    return infoFor(filename, info).isSymLink();
}

bool FileSystem::isJunction(const QString &filename)
{
    return Platform::isMountPoint(filename);
}

// Tests the name alone, with case, and touches no disk: "a.lnk" matches, "a.LNK" does not.
bool FileSystem::isLnkFile(const QString &filename)
{
    return filename.endsWith(QLatin1String(".lnk"));
}

// Outside the shortcut road, either Qt's leading-dot rule or the hidden attribute is enough. So
// ".a" still reads as hidden after setFileHidden(".a", false).
bool FileSystem::isFileHidden(const QString &filename)
{
    if (isLnkFile(filename))
        return Platform::isHidden(filename);
    return QFileInfo(filename).isHidden() || Platform::hasHiddenAttribute(filename);
}

void FileSystem::setFileHidden(const QString &filename, bool hidden)
{
    if (filename.isEmpty() || !Platform::attributesReadable(filename))
        return;
    Platform::setHiddenAttribute(filename, hidden);
}

// The shortcut road looks at the owner's read bit, whereas QFileInfo asks about the current user.
// Exceptions end here, so callers need no handler; isWritable() works alike.
bool FileSystem::isReadable(const QString &filename, const QFileInfo &info)
{
    if (isLnkFile(filename)) {
        try {
            return (filePermissionsWin(filename) & fs::perms::owner_read) != fs::perms::none;
        } catch (const fs::filesystem_error &e) {
            qCWarning(lcFileSystem) << filename << e.what();
            return false;
        }
    }
    return infoFor(filename, info).isReadable();
}

bool FileSystem::isWritable(const QString &filename, const QFileInfo &info)
{
    if (isLnkFile(filename)) {
        try {
            return (filePermissionsWin(filename) & fs::perms::owner_write) != fs::perms::none;
        } catch (const fs::filesystem_error &e) {
            qCWarning(lcFileSystem) << filename << e.what();
            return false;
        }
    }
    return infoFor(filename, info).isWritable();
}

// Shut placeholders come first because their own bits are all clear: a stat would report 0 where
// the recorded permissions may be 0644. The error-code overload lets a missing path be told from a
// real failure before anything is thrown.
fs::perms FileSystem::filePermissionsWin(const QString &filename)
{
    fs::perms kept = fs::perms::none;
    if (shutFilePermissions(filename, &kept))
        return kept;
    const fs::path path = stdPath(filename);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!error)
        return status.permissions();
    if (isNotFoundError(error))
        return fs::perms::unknown;
    throw fs::filesystem_error("status", path, error);
}

// Read and execute bits in the argument are ignored. Starting from 0664, owner_read alone leaves
// 0444; adding owner_write in a second call gives 0644.
void FileSystem::setFilePermissionsWin(const QString &filename, fs::perms permissions)
{
    if (!fileExists(filename))
        return;
    // Only writability is carried over, as the read-only attribute does: a write bit in the
    // set never widens who may write beyond the owner.
    if (fs::perms kept = fs::perms::none; shutFilePermissions(filename, &kept)) {
        setShutFilePermissions(filename,
                               (permissions & allWrite) == fs::perms::none
                                   ? kept & ~allWrite
                                   : kept | fs::perms::owner_write);
        return;
    }
    const fs::path path = stdPath(filename);
    std::error_code error;
    if ((permissions & allWrite) == fs::perms::none)
        fs::permissions(path, allWrite, fs::perm_options::remove, error);
    else
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
    if (error)
        throw fs::filesystem_error("permissions", path, error);
}

// Each road drops all write bits and then, to make the file writable, adds the owner's alone: 0666
// becomes 0444, then 0644.
void FileSystem::setFileReadOnly(const QString &filename, bool readonly)
{
    if (isLnkFile(filename)) {
        if (!fileExists(filename))
            return;
        try {
            // The result is not needed: a failing lookup throws here, before any bit has changed.
            filePermissionsWin(filename);
            setFilePermissionsWin(filename, fs::perms::owner_read);
            if (!readonly)
                setFilePermissionsWin(filename, fs::perms::owner_read | fs::perms::owner_write);
        } catch (const fs::filesystem_error &e) {
            qCWarning(lcFileSystem) << filename << readOnlyText(readonly) << e.what();
        }
        return;
    }

    if (fs::perms kept = fs::perms::none; shutFilePermissions(filename, &kept)) {
        kept &= ~allWrite;
        if (!readonly)
            kept |= fs::perms::owner_write;
        setShutFilePermissions(filename, kept);
        return;
    }

    QFile file(filename);
    QFile::Permissions permissions = file.permissions();
    // Qt reports the owner's bits and the current user's access separately, and on Unix either
    // write flag sets the owner's bit in setPermissions(). Clearing only one could leave the file
    // writable.
    permissions &= ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther);
    if (!readonly)
        permissions |= QFile::WriteUser;
    file.setPermissions(permissions);
}

// True means that setFileReadOnly() was called, which itself reports nothing back. Stopping at a
// file its owner can already write also spares its other write bits: 0664 stays 0664, where
// setFileReadOnly() would make it 0644.
bool FileSystem::setFileReadOnlyWeak(const QString &filename, bool readonly)
{
    if (isLnkFile(filename)) {
        try {
            if (!readonly
                && (filePermissionsWin(filename) & fs::perms::owner_write) != fs::perms::none)
                return false;
        } catch (const fs::filesystem_error &e) {
            qCWarning(lcFileSystem) << filename << readOnlyText(readonly) << e.what();
            return false;
        }
        setFileReadOnly(filename, readonly);
        return true;
    }

    if (fs::perms kept = fs::perms::none; shutFilePermissions(filename, &kept)) {
        if (!readonly && (kept & fs::perms::owner_write) != fs::perms::none)
            return false;
        setFileReadOnly(filename, readonly);
        return true;
    }

    QFile file(filename);
    if (!readonly && file.permissions().testFlag(QFile::WriteOwner))
        return false;
    setFileReadOnly(filename, readonly);
    return true;
}

bool FileSystem::isFileLocked(const QString &fileName)
{
    if (!Platform::attributesReadable(fileName))
        return false;
    return Platform::isLockedByOtherProcess(fileName);
}

bool FileSystem::rename(const QString &originFileName, const QString &destinationFileName,
                        QString *errorString)
{
    bool success = false;
    QString error;
    // One shortcut name on either side is enough for the platform call, so a.tmp to a.lnk goes
    // this way too. It returns 0 for success, else a code for formatWinError().
    if (isLnkFile(originFileName) || isLnkFile(destinationFileName)) {
        const int code = Platform::moveNoReplace(originFileName, destinationFileName);
        success = code == 0;
        if (!success)
            error = Utility::formatWinError(code);
    } else {
        QFile orig(originFileName);
        success = orig.rename(destinationFileName);
        if (!success)
            error = orig.errorString();
    }

    if (!success) {
        qCWarning(lcFileSystem) << "Error renaming file" << originFileName << "to"
                                << destinationFileName << "failed: " << error;
        if (errorString)
            *errorString = error;
    }
    return success;
}

bool FileSystem::uncheckedRenameReplace(const QString &originFileName,
                                        const QString &destinationFileName, QString *errorString)
{
    // Lifts the read-only state of the old file before it is replaced. Without a destination there
    // is nothing to change, and the move alone decides the result.
    if (!isWritable(destinationFileName))
        setFileReadOnly(destinationFileName, false);

    const int code = Platform::moveReplace(originFileName, destinationFileName);
    if (code != 0) {
        const QString error = Utility::formatWinError(code);
        if (errorString)
            *errorString = error;
        qCWarning(lcFileSystem) << "Renaming temp file to final failed: " << error;
        return false;
    }
    return true;
}

bool FileSystem::remove(const QString &fileName, QString *errorString)
{
    // Only the removal below decides the result. QFile::remove() does not delete folders, so those
    // end in the error branch.
    if (!isWritable(fileName))
        setFileReadOnly(fileName, false);

    QFile file(fileName);
    if (!file.remove()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    return true;
}

bool FileSystem::moveToTrash(const QString &filename, QString *errorString)
{
    // Without the user's data folder, this Qt builds the trash below the working directory
    // instead of failing; make sure the folder the trash belongs in is there.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QFile file(filename);
    if (!file.moveToTrash()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    return true;
}

// Checks the content, opens a descriptor, hands it to the file object and then seeks. Text from an
// earlier call is cleared at once, so success leaves the caller's string empty.
bool FileSystem::openAndSeekFileSharedRead(QFile *file, QString *errorOrNull, qint64 seek)
{
    QString localError;
    QString &error = errorOrNull ? *errorOrNull : localError;
    error.clear();

    // A placeholder without content would be read as zeros (and uploaded as such).
    if (const qint32 status = Platform::CloudFiles::checkContentReadable(file->fileName())) {
        error = Platform::CloudFiles::errorText(status);
        return false;
    }

    // Nothing here stops others from writing, renaming or deleting an open file.
    const QByteArray name = QFile::encodeName(file->fileName());
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Platform::systemErrorText(errno);
        return false;
    }
    // AutoCloseHandle makes the file object close the descriptor later. That holds only once this
    // open succeeds, hence the manual close in the failing branch.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        error = file->errorString();
        ::close(fd);
        return false;
    }
    // Through the file object, so that its position agrees with the descriptor's. A
    // position past the end is allowed.
    if (seek < 0 || !file->seek(seek)) {
        error = Platform::systemErrorText(seek < 0 ? EINVAL : errno);
        return false;
    }
    return true;
}

// The name must be the whole path or follow a slash, in any letter case: "/a/Exclude.LST" matches,
// "/a/myexclude.lst" does not.
bool FileSystem::isExcludeFile(const QString &filePath)
{
    return filePath.compare(QLatin1String(".sync-exclude.lst"), Qt::CaseInsensitive) == 0
        || filePath.compare(QLatin1String("exclude.lst"), Qt::CaseInsensitive) == 0
        || filePath.endsWith(QLatin1String("/.sync-exclude.lst"), Qt::CaseInsensitive)
        || filePath.endsWith(QLatin1String("/exclude.lst"), Qt::CaseInsensitive);
}

QString FileSystem::fileSystemForPath(const QString &path)
{
    // There are no drive letters here: an absolute path names its volume itself.
    return Platform::fileSystemName(path);
}

// Leaves the folder unchanged, so callers cannot count on any permission being set.
void FileSystem::setFolderMinimumPermissions(const QString &filename)
{
    Q_UNUSED(filename);
}

} // namespace ZAV
