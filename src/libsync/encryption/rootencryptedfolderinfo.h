#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>
#include <QSet>
#include <QString>

namespace ZAV {

// Where the top-level encrypted folder of a tree is, as seen from one folder of it, and the
// keys and key checksums of its metadata when the creator already knows them. A nested
// folder's metadata reads and writes with the keys of its top-level folder.
class TAVRELSYNC_EXPORT RootEncryptedFolderInfo
{
public:
    // The values of makeDefault.
    RootEncryptedFolderInfo();
    RootEncryptedFolderInfo(const QString &path, const QByteArray &keyForEncryption,
                            const QByteArray &keyForDecryption,
                            const QSet<QByteArray> &keyChecksums, quint64 counter);

    // The folder described is the top-level one itself: path "/", nothing else known.
    static RootEncryptedFolderInfo makeDefault();

    // "/" when both paths name the same folder (one leading "/" on either does not count),
    // otherwise the top-level path as given.
    static QString createRootPath(const QString &currentPath, const QString &topLevelPath);

    // Both keys and the checksums are known, so nothing needs to be fetched.
    bool keysSet() const;

    // Relative to the sync root; "/" for the top-level folder itself, empty when unknown.
    QString path;
    QByteArray keyForEncryption;
    QByteArray keyForDecryption;
    // Hex SHA-256 texts of the accepted metadata keys.
    QSet<QByteArray> keyChecksums;
    // Passed along, never read: a folder's counter comes from its own document.
    quint64 counter = 0;
};

} // namespace ZAV
