/*
 * Answers questions about one file system entry from its stat data and one extended attribute.
 * Nothing is cached: each call looks the path up again, so the entry can change between two steps.
 * Setting changes only the attribute, so a dot-name still counts as hidden after its mark is
 * removed.
 */
#include "fileattributes.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace ZAV::Platform {

const char hiddenAttributeName[] = "user.tavrel.hidden";

namespace {
bool entryStat(const QString &path, struct stat *st)
{
    if (path.isEmpty())
        return false;
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

bool isDotName(const QString &path)
{
    // Only the last component counts: "/a/.b/c" is not a dot-name.
    return QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
}

// Errors that only say "this file system or entry keeps no user attributes".
bool attributesUnsupported(int error)
{
    return error == ENOTSUP || error == EPERM || error == ENOSYS;
}
} // namespace

bool attributesReadable(const QString &path)
{
    struct stat st
    { };
    return entryStat(path, &st);
}

bool isDirectoryEntry(const QString &path)
{
    struct stat st
    { };
    return entryStat(path, &st) && S_ISDIR(st.st_mode);
}

bool hasHiddenAttribute(const QString &path)
{
    if (path.isEmpty())
        return false;
    char value = 0;
    // Presence decides, not content, so an empty value (size 0) counts too.
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), hiddenAttributeName,
                                     &value, sizeof(value));
    return size >= 0;
}

bool isHidden(const QString &path)
{
    // The existence test comes first, or a missing dot-name would be reported as hidden.
    return attributesReadable(path) && (isDotName(path) || hasHiddenAttribute(path));
}

bool setHiddenAttribute(const QString &path, bool hidden)
{
    if (!attributesReadable(path))
        return false;
    if (hasHiddenAttribute(path) == hidden)
        return true;

    const QByteArray name = QFile::encodeName(path);
    const int rc = hidden ? ::lsetxattr(name.constData(), hiddenAttributeName, "1", 1, 0)
                          : ::lremovexattr(name.constData(), hiddenAttributeName);
    if (rc == 0)
        return true;
    const int error = errno;
    // ENODATA on removal means the mark vanished after the check above, which is the wanted state.
    return attributesUnsupported(error) || (!hidden && error == ENODATA);
}

bool isMountPoint(const QString &path)
{
    struct stat st
    { };
    if (!entryStat(path, &st) || !S_ISDIR(st.st_mode))
        return false;
    struct stat parent
    { };
    // For a volume mounted at /mnt/x, "/mnt/x/.." is /mnt, whose device number differs.
    const QString parentPath = path + QStringLiteral("/..");
    if (::stat(QFile::encodeName(parentPath).constData(), &parent) != 0)
        return false;
    // The root of the whole tree is its own parent and no mount point in this sense.
    if (parent.st_dev == st.st_dev && parent.st_ino == st.st_ino)
        return false;
    return parent.st_dev != st.st_dev;
}

} // namespace ZAV::Platform
