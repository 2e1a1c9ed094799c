// An exclude list as the client reads it from a file: the user's list for the whole folder
// and a folder's own ".sync-exclude.lst", with the same bytes, then the checks of discovery
// and of the file watcher on a few paths.
#include "fuzzsupport.h"

#include "excludedfiles.h"
#include "testutils.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

using TestUtils::writeFile;

// The sync folder of the whole run (its root ends in '/'), with a folder of its own lists.
struct SyncFolder
{
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("sync")) + QLatin1Char('/');
    SyncFolder() { QDir().mkpath(root + QStringLiteral("sub/deep")); }
};

const SyncFolder &folder()
{
    static const SyncFolder instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray list = FuzzSupport::bytes(data, size);
    const QString root = folder().root;
    const QString userList = folder().dir.filePath(QStringLiteral("sync-exclude.lst"));
    if (!writeFile(userList, list)
        || !writeFile(root + QStringLiteral("sub/.sync-exclude.lst"), list))
        return 0;

    ExcludedFiles excludes(root);
    excludes.setWildcardsMatchSlash(size > 0 && (data[0] & 1));
    excludes.addExcludeFilePath(userList);
    FUZZ_EXPECT(excludes.reloadExcludeFiles());

    using TarvoEnums::ItemTypeDirectory;
    using TarvoEnums::ItemTypeFile;
    (void)excludes.traversalPatternMatch(QStringLiteral("sub"), ItemTypeDirectory);
    for (const char *path : {"a.txt", "sub/a.txt", "sub/deep/b.tmp", "sub/.hidden", "sub/~$c.docx",
                             "sub/deep", "sub/deep/x y/z", "Sub/A.TXT", "sub/été.txt"}) {
        const QString relative = QString::fromUtf8(path);
        (void)excludes.traversalPatternMatch(relative, ItemTypeFile);
        (void)excludes.traversalPatternMatch(relative, ItemTypeDirectory);
        (void)excludes.isExcluded(root + relative, root, false);
    }
    return 0;
}
