#include "base/filesystem.h"

#include "platform/cloudfiles.h"
#include "tarvo_vio_local.h"
#include "utility.h"
#include "utilitysystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <sys/time.h>

namespace fs = std::filesystem;

namespace ZAV {

namespace {

const QString lockFilePrefixes[] = {QStringLiteral(".~lock."), QStringLiteral("~$")};

const char *const officeFileExtensions[]
    = {"doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "odp"};

fs::path stdPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

void logFilesystemError(const char *what, const fs::filesystem_error &e)
{
    qCWarning(lcFileSystem) << what << e.what() << "- path1:" << e.path1().c_str()
                            << "- path2:" << e.path2().c_str();
}

bool isLockFileName(const QString &name)
{
    return name.contains(QLatin1String(".~lock.")) || name.contains(QLatin1String("~$"));
}

// The document in the folder that a lock file's cleaned-up name points to. An office suite
// may shorten the document's name in the lock file (two leading characters replaced by the
// prefix), so containment is the rule; the listing is sorted and an exact or two-character
// match is preferred, so the same lock file always names the same document and a shorter
// name that merely contains the text ("export.docx" for "port.docx") loses.
QString matchingDocumentInFolder(const QString &folder, const QString &expectedName)
{
    if (expectedName.isEmpty())
        return {};
    const QDir dir(folder);
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    QString twoCharactersLonger;
    QString firstContaining;
    for (const QString &name : files) {
        if (isLockFileName(name) || !name.contains(expectedName))
            continue;
        if (name == expectedName)
            return dir.absoluteFilePath(name);
        if (twoCharactersLonger.isEmpty() && name.size() == expectedName.size() + 2
            && name.endsWith(expectedName)) {
            twoCharactersLonger = name;
        }
        if (firstContaining.isEmpty())
            firstContaining = name;
    }
    const QString &found = twoCharactersLonger.isEmpty() ? firstContaining : twoCharactersLonger;
    return found.isEmpty() ? QString() : dir.absoluteFilePath(found);
}

} // namespace

qint64 FileSystem::getModTime(const QString &filename)
{
    tarvo_file_stat_s stat;
    if (tarvo_vio_local_stat(filename, &stat) != -1 && stat.modtime != 0)
        return stat.modtime;

    const qint64 result = Utility::qDateTimeToTime_t(QFileInfo(filename).lastModified());
    qCWarning(lcFileSystem) << "Could not get modification time for" << filename
                            << "with tarvo, using QFileInfo:" << result;
    return result;
}

qint64 FileSystem::getSize(const QString &filename)
{
    if (isLnkFile(filename)) {
        tarvo_file_stat_s stat;
        if (tarvo_vio_local_stat(filename, &stat) == -1) {
            const int error = errno;
            qCWarning(lcFileSystem) << "Could not get size for" << filename << "with tarvo"
                                    << Utility::formatWinError(error);
            return 0;
        }
        return stat.size;
    }
    return QFileInfo(filename).size();
}

bool FileSystem::getInode(const QString &filename, quint64 *inode)
{
    tarvo_file_stat_s stat;
    if (tarvo_vio_local_stat(filename, &stat) == 0) {
        *inode = stat.inode;
        return true;
    }
    return false;
}

bool FileSystem::setModTime(const QString &filename, qint64 modTime)
{
    // time_t is 64 bits wide here, so times past 2038 and before 1970 survive.
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(modTime);
    times[0].tv_usec = times[1].tv_usec = 0;
    const int rc = c_utimes(filename, times);
    if (rc != 0) {
        const int error = errno;
        qCWarning(lcFileSystem) << "Error setting mtime for" << filename << "failed: rc" << rc
                                << ", errno:" << error;
        return false;
    }
    return true;
}

FileSystem::FileState FileSystem::fileState(const QString &filename)
{
    struct stat st
    { };
    if (::lstat(QFile::encodeName(filename).constData(), &st) != 0)
        return {};
    constexpr qint64 nsecPerSec = 1000 * 1000 * 1000;
    FileState state;
    state.size = qint64(st.st_size);
    state.mtimeNsec = qint64(st.st_mtim.tv_sec) * nsecPerSec + qint64(st.st_mtim.tv_nsec);
    state.ctimeNsec = qint64(st.st_ctim.tv_sec) * nsecPerSec + qint64(st.st_ctim.tv_nsec);
    state.inode = quint64(st.st_ino);
    return state;
}

bool FileSystem::fileChanged(const QString &fileName, qint64 previousSize, qint64 previousMtime)
{
    return getSize(fileName) != previousSize || getModTime(fileName) != previousMtime;
}

bool FileSystem::isShutPlaceholder(const QString &fileName)
{
    quint32 mode = 0;
    return Platform::CloudFiles::sealedPermissions(fileName, &mode);
}

bool FileSystem::verifyFileUnchanged(const QString &fileName, qint64 previousSize,
                                     qint64 previousMtime)
{
    const qint64 actualSize = getSize(fileName);
    const qint64 actualMtime = getModTime(fileName);
    if ((actualSize != previousSize && actualMtime > 0)
        || (actualMtime != previousMtime && previousMtime > 0 && actualMtime > 0)) {
        qCInfo(lcFileSystem) << "File" << fileName << "has changed:"
                             << "size: " << previousSize << "<->" << actualSize
                             << ", mtime: " << previousMtime << "<->" << actualMtime;
        return false;
    }
    return true;
}

bool FileSystem::fileEquals(const QString &fn1, const QString &fn2)
{
    // A placeholder without content reads as zeros: no proof of anything.
    if (Platform::CloudFiles::checkContentReadable(fn1) != 0
        || Platform::CloudFiles::checkContentReadable(fn2) != 0) {
        qCWarning(lcFileSystem) << "fileEquals: a dehydrated placeholder among" << fn1 << fn2;
        return false;
    }
    QFile f1(fn1);
    QFile f2(fn2);
    if (!f1.open(QIODevice::ReadOnly) || !f2.open(QIODevice::ReadOnly)) {
        qCWarning(lcFileSystem) << "fileEquals: Failed to open " << fn1 << "or" << fn2;
        return false;
    }

    if (getSize(fn1) != getSize(fn2))
        return false;

    constexpr qint64 bufferSize = 16 * 1024;
    std::array<char, bufferSize> buffer1{};
    std::array<char, bufferSize> buffer2{};
    while (!f1.atEnd()) {
        const qint64 read1 = f1.read(buffer1.data(), bufferSize);
        const qint64 read2 = f2.read(buffer2.data(), bufferSize);
        // A read error, or a file that changed under us, is no proof of equality.
        if (read1 <= 0 || read1 != read2)
            return false;
        if (!std::equal(buffer1.begin(), buffer1.begin() + read1, buffer2.begin()))
            return false;
    }
    return f2.atEnd();
}

bool FileSystem::isMatchingOfficeFileExtension(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('.'));
    const QByteArray extension = parts.size() >= 2 ? parts.last().toUtf8() : QByteArray();
    for (const char *officeExtension : officeFileExtensions) {
        if (extension == officeExtension)
            return true;
    }
    return false;
}

QString FileSystem::filePathLockFilePatternMatch(const QString &path)
{
    qCDebug(lcFileSystem) << "Checking if it is a lock file:" << path;

    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};

    QString prefix;
    for (const QString &candidate : lockFilePrefixes) {
        if (parts.last().startsWith(candidate)) {
            prefix = candidate;
            break;
        }
    }
    if (!prefix.isEmpty())
        qCDebug(lcFileSystem) << "Found a lock file with prefix:" << prefix << "in path:" << path;
    return prefix;
}

QStringList FileSystem::findAllLockFilesInDir(const QString &dirPath)
{
    QStringList result;
    const QDir dir(dirPath);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.filePath();
        if (!filePathLockFilePatternMatch(path).isEmpty())
            result.append(path);
    }
    return result;
}

FileSystem::FileLockingInfo FileSystem::lockFileTargetFilePath(const QString &lockFilePath,
                                                               const QString &lockFileNamePattern)
{
    FileLockingInfo result;
    if (lockFileNamePattern.isEmpty())
        return result;

    // Only the file name carries the prefix and the decorated extension; the folders above
    // it stay as they are, dots and prefix-like names included.
    const int slash = lockFilePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? lockFilePath.left(slash) : QString();
    QString name = slash >= 0 ? lockFilePath.mid(slash + 1) : lockFilePath;
    name.remove(lockFileNamePattern);

    QStringList nameParts = name.split(QLatin1Char('.'));
    if (nameParts.size() < 2)
        return result;
    QString extension = nameParts.takeLast();
    extension.removeIf([](QChar c) { return !(c.unicode() < 128 && c.isLetterOrNumber()); });
    nameParts.append(extension);
    const QString expectedName = nameParts.join(QLatin1Char('.'));
    const QString assumedPath
        = slash >= 0 ? folder + QLatin1Char('/') + expectedName : expectedName;

    qCDebug(lcFileSystem) << "Assumed locked/unlocked file path" << assumedPath
                          << "Going to try to find matching file";

    if (slash >= 0)
        result.path = matchingDocumentInFolder(folder.isEmpty() ? QStringLiteral("/") : folder,
                                               expectedName);

    if (result.path.isEmpty() || !QFileInfo(result.path).isFile()) {
        result.path.clear();
        result.type = FileLockingInfo::Type::Unset;
        return result;
    }
    result.type = QFileInfo::exists(lockFilePath) ? FileLockingInfo::Type::Locked
                                                  : FileLockingInfo::Type::Unlocked;
    return result;
}

bool FileSystem::isFolderReadOnly(const fs::path &path) noexcept
{
    try {
        const fs::perms permissions = fs::status(path).permissions();
        return (permissions & fs::perms::owner_write) == fs::perms::none;
    } catch (const fs::filesystem_error &e) {
        logFilesystemError("exception when checking folder permissions", e);
    } catch (const std::exception &e) {
        qCWarning(lcFileSystem) << "exception when checking folder permissions" << e.what();
    }
    return false;
}

bool FileSystem::setFolderPermissions(const QString &path, FolderPermissions permissions) noexcept
{
    // Without access-control lists the folder's write bits carry its read-only state: the
    // same effect for its users as the denying entry on Windows, creating, renaming and
    // deleting children is refused while reading and listing stay allowed.
    try {
        const fs::path folder = stdPath(path);
        switch (permissions) {
        case FolderPermissions::ReadOnly:
            qCInfo(lcFileSystem) << path << "will be read only";
            fs::permissions(
                folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
            break;
        case FolderPermissions::ReadWrite:
            qCInfo(lcFileSystem) << path << "will be read write";
            fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
            break;
        }
    } catch (const fs::filesystem_error &e) {
        logFilesystemError("exception when modifying folder permissions", e);
        return false;
    } catch (const std::exception &e) {
        qCWarning(lcFileSystem) << "exception when modifying folder permissions" << e.what();
        return false;
    }
    return true;
}

bool FileSystem::removeRecursively(const QString &path,
                                   const std::function<void(const QString &, bool)> &onDeleted,
                                   QStringList *errors)
{
    bool allRemoved = true;
    QDirIterator di(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    while (di.hasNext()) {
        di.next();
        const QFileInfo fi = di.fileInfo();
        const QString absolutePath = fi.absoluteFilePath();
        bool removeOk = false;
        // Links and mount points go as entries: what they point to is not ours to delete.
        if (isDir(absolutePath) && !isSymLink(absolutePath) && !isJunction(absolutePath)) {
            removeOk
                = removeRecursively(path + QLatin1Char('/') + di.fileName(), onDeleted, errors);
        } else {
            QString removeError;
            {
                const FilePermissionsRestore parentPermissions(fi.absolutePath(),
                                                               FolderPermissions::ReadWrite);
                removeOk = FileSystem::remove(di.filePath(), &removeError);
            }
            if (removeOk) {
                if (onDeleted)
                    onDeleted(di.filePath(), false);
            } else {
                if (errors) {
                    errors->append(
                        QCoreApplication::translate("FileSystem", "Error removing \"%1\": %2")
                            .arg(QDir::toNativeSeparators(di.filePath()), removeError));
                }
                qCWarning(lcFileSystem) << "Error removing " << di.filePath() << ':' << removeError;
            }
        }
        if (!removeOk)
            allRemoved = false;
    }

    if (!allRemoved)
        return false;

    {
        const FilePermissionsRestore parentPermissions(QFileInfo(path).absolutePath(),
                                                       FolderPermissions::ReadWrite);
        setFolderPermissions(path, FolderPermissions::ReadWrite);
        allRemoved = QDir().rmdir(path);
    }
    if (allRemoved) {
        if (onDeleted)
            onDeleted(path, true);
    } else {
        if (errors) {
            errors->append(
                QCoreApplication::translate("FileSystem", "Could not remove folder \"%1\"")
                    .arg(QDir::toNativeSeparators(path)));
        }
        qCWarning(lcFileSystem) << "Error removing folder" << path;
    }
    return allRemoved;
}

FileSystem::FilePermissionsRestore::FilePermissionsRestore(const QString &path,
                                                           FolderPermissions temporaryPermissions)
    : _path(path)
{
    try {
        _initialPermissions = isFolderReadOnly(stdPath(path)) ? FolderPermissions::ReadOnly
                                                              : FolderPermissions::ReadWrite;
        if (temporaryPermissions != _initialPermissions) {
            _rollbackNeeded = true;
            setFolderPermissions(path, temporaryPermissions);
        }
    } catch (const fs::filesystem_error &e) {
        logFilesystemError("exception when modifying folder permissions", e);
    }
}

FileSystem::FilePermissionsRestore::~FilePermissionsRestore()
{
    if (_rollbackNeeded)
        setFolderPermissions(_path, _initialPermissions);
}

} // namespace ZAV
