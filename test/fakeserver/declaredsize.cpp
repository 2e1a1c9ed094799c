/*
 * Makes a file report a size other than its content's by storing an overriding getcontentlength
 * property. The "size" property of each folder from its parent up to the root is then recomputed
 * from the files' reported sizes. The totals are stored numbers, so they don't follow later
 * changes to the tree.
 */
#include "declaredsize.h"

#include "davproperty.h"
#include "servertree.h"
#include "webdavnamespaces.h"

namespace FakeServer {

namespace {

QString contentLengthKey()
{
    return DavProperty{QLatin1String(ZAV::WebDav::davNamespace), QStringLiteral("getcontentlength")}
        .key();
}

QString folderSizeKey()
{
    return DavProperty{QLatin1String(ZAV::WebDav::tlNamespace), QStringLiteral("size")}.key();
}

qint64 reportedSize(const ServerItem &file)
{
    const auto declared = file.properties.constFind(contentLengthKey());
    return declared == file.properties.constEnd() ? file.size() : declared->toLongLong();
}

} // namespace

void declareFileSize(ServerTree &tree, const QString &path, qint64 size)
{
    ServerItem *file = tree.find(path);
    if (!file || file->isDirectory)
        return;
    file->properties.insert(contentLengthKey(), QString::number(size));

    QString folder = ServerTree::normalizedPath(path);
    // For "a/b.bin" this handles "a", then the root, whose path is empty; testing after the body
    // is what includes the root.
    do {
        folder = ServerTree::parentPath(folder);
        qint64 total = 0;
        for (const ServerItem *item : tree.descendants(folder)) {
            if (!item->isDirectory)
                total += reportedSize(*item);
        }
        tree.find(folder)->properties.insert(folderSizeKey(), QString::number(total));
    } while (!folder.isEmpty());
}

} // namespace FakeServer
