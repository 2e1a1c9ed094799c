/*
 * Holds a folder's root path together with its metadata keys, and works out that path.
 * createRootPath() yields "/" or the real top-level path, and keysSet() tells whether the key
 * fields are filled in.
 */
#include "encryption/rootencryptedfolderinfo.h"

namespace ZAV {

RootEncryptedFolderInfo::RootEncryptedFolderInfo()
    : RootEncryptedFolderInfo(makeDefault())
{ }

RootEncryptedFolderInfo::RootEncryptedFolderInfo(const QString &path,
                                                 const QByteArray &keyForEncryption,
                                                 const QByteArray &keyForDecryption,
                                                 const QSet<QByteArray> &keyChecksums,
                                                 quint64 counter)
    : path(path)
    , keyForEncryption(keyForEncryption)
    , keyForDecryption(keyForDecryption)
    , keyChecksums(keyChecksums)
    , counter(counter)
{ }

RootEncryptedFolderInfo RootEncryptedFolderInfo::makeDefault()
{
    return RootEncryptedFolderInfo(QStringLiteral("/"), {}, {}, {}, 0);
}

// "/A/B" and "A/B" name the same folder and give "/"; current "A/B" with top-level "A" gives "A".
// Only one slash is dropped and trailing ones count, so "A/" and "A" differ.
QString RootEncryptedFolderInfo::createRootPath(const QString &currentPath,
                                                const QString &topLevelPath)
{
    // A lone "/" counts as empty here, which Utility::noLeadingSlashPath keeps.
    const auto withoutLeadingSlash = [](const QString &path) {
        return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    };
    if (withoutLeadingSlash(currentPath) == withoutLeadingSlash(topLevelPath))
        return QStringLiteral("/");
    return topLevelPath;
}

// One missing part makes this false; the counter plays no role.
bool RootEncryptedFolderInfo::keysSet() const
{
    return !keyForEncryption.isEmpty() && !keyForDecryption.isEmpty() && !keyChecksums.isEmpty();
}

} // namespace ZAV
