#include "volumeinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <limits>

#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace ZAV::Platform {

qint64 freeSpaceForUser(const QString &path)
{
    struct statvfs info
    { };
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

QString fileSystemTypeName(qint64 type)
{
    // The magic numbers of the kernel's file-system types. FAT volumes keep the Windows
    // spelling: callers pick safer database settings when the name contains "FAT".
    struct Entry
    {
        quint32 magic;
        const char *name;
    };
    static const Entry table[] = {
        {0x4d44, "FAT"}, // msdos, vfat
        {0x2011bab0, "exFAT"},   {0x5346544e, "NTFS"}, // ntfs
        {0x7366746e, "NTFS"}, // ntfs3
        {0xef53, "ext4"}, // ext2, ext3 and ext4 share one magic
        {0x9123683e, "btrfs"},   {0x58465342, "xfs"},      {0x01021994, "tmpfs"},
        {0x858458f6, "ramfs"},   {0x2fc12fc1, "zfs"},      {0xf2f52010, "f2fs"},
        {0x794c7630, "overlay"}, {0x65735546, "fuse"},     {0x6969, "nfs"},
        {0xff534d42, "cifs"},    {0xfe534d42, "smb2"},     {0x9660, "iso9660"},
        {0x15013346, "udf"},     {0x3153464a, "jfs"},      {0x52654973, "reiserfs"},
        {0x01021997, "v9fs"},    {0xca451a4e, "bcachefs"},
    };
    const auto magic = static_cast<quint32>(type);
    for (const Entry &entry : table) {
        if (entry.magic == magic)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

QString fileSystemName(const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return {};
    QString existing = QDir::cleanPath(path);
    struct statfs info
    { };
    while (::statfs(QFile::encodeName(existing).constData(), &info) != 0) {
        // Only a missing part lets the folder above decide; any other error is an answer.
        if ((errno != ENOENT && errno != ENOTDIR) || existing == QLatin1String("/"))
            return {};
        existing = QFileInfo(existing).path();
    }
    return fileSystemTypeName(static_cast<qint64>(info.f_type));
}

int maxFileNameBytes(const QString &folder)
{
    constexpr int usual = 255;
    struct statfs info
    { };
    if (::statfs(QFile::encodeName(folder).constData(), &info) != 0 || info.f_namelen <= 0)
        return usual;
    return static_cast<int>(qMin<qint64>(info.f_namelen, std::numeric_limits<int>::max()));
}

} // namespace ZAV::Platform
