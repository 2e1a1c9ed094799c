#include "foldermirror.h"

#include "servertree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace FakeServer {

namespace {

bool setModificationTime(const QString &path, qint64 mtime)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
        == 0;
}

bool isBelowOrAt(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

FolderMirror::FolderMirror(ServerTree &tree, const QString &folder)
    : _tree(tree)
    , _folder(QDir(folder).absolutePath())
{ }

bool FolderMirror::load()
{
    if (!QDir().mkpath(_folder) || !_tree.importLocalFolder(_folder))
        return false;
    remember();
    return true;
}

QString FolderMirror::localPath(const QString &path) const
{
    return path.isEmpty() ? _folder : _folder + QLatin1Char('/') + path;
}

QString FolderMirror::refusal(const QString &path) const
{
    if (path.isEmpty())
        return {};
    const QStringList segments = path.split(QLatin1Char('/'));
    QString prefix;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")
            || segment.contains(QChar(0)))
            return QStringLiteral("not a plain name");
        prefix += (i ? QStringLiteral("/") : QString()) + segment;
        if (QFileInfo(localPath(prefix)).isSymLink())
            return QStringLiteral("a symbolic link is in the way");
    }
    return {};
}

QStringList FolderMirror::writeBack()
{
    QStringList report;
    const QList<const ServerItem *> items = _tree.descendants(QString());
    QMap<QString, const ServerItem *> current;
    for (const auto *item : items)
        current.insert(item->path, item);

    // Removals first, so that a name can change from file to folder or back. Below a
    // removed folder nothing needs removing of its own.
    QStringList removedFolders;
    for (const auto &[path, known] : _known) {
        if (path.isEmpty())
            continue;
        const auto *item = current.value(path);
        if (item && item->isDirectory == known.isDirectory)
            continue;
        if (std::any_of(removedFolders.cbegin(), removedFolders.cend(),
                        [&path](const QString &folder) { return isBelowOrAt(path, folder); }))
            continue;
        if (const QString why = refusal(path); !why.isEmpty()) {
            report.append(QStringLiteral("refused to remove ") + path + QStringLiteral(": ") + why);
            continue;
        }
        const QString local = localPath(path);
        const QFileInfo info(local);
        const bool removed = !info.exists()
            || (info.isDir() ? QDir(local).removeRecursively() : QFile::remove(local));
        report.append((removed ? QStringLiteral("removed ") : QStringLiteral("cannot remove "))
                      + path);
        if (known.isDirectory)
            removedFolders.append(path);
    }

    // Folders before their contents, as the tree lists them.
    QList<const ServerItem *> timedFolders;
    for (const auto *item : items) {
        const auto knownIt = _known.find(item->path);
        const Known *known
            = knownIt == _known.end() || knownIt->second.isDirectory != item->isDirectory
            ? nullptr
            : &knownIt->second;
        const bool changed = !known || known->etag != item->etag || known->size != item->size()
            || known->mtime != item->mtime;
        if (!changed)
            continue;
        if (const QString why = refusal(item->path); !why.isEmpty()) {
            report.append(QStringLiteral("refused ") + item->path + QStringLiteral(": ") + why);
            continue;
        }
        const QString local = localPath(item->path);
        const QFileInfo info(local);

        if (item->isDirectory) {
            if (info.exists() && !info.isDir()) {
                report.append(QStringLiteral("refused ") + item->path
                              + QStringLiteral(": something else has that name"));
                continue;
            }
            if (!info.exists()) {
                if (!QDir().mkdir(local)) {
                    report.append(QStringLiteral("cannot create ") + item->path);
                    continue;
                }
                report.append(QStringLiteral("created ") + item->path + QLatin1Char('/'));
            }
            timedFolders.prepend(item); // deepest last in the tree, first here
            continue;
        }

        if (info.exists() && !info.isFile()) {
            report.append(QStringLiteral("refused ") + item->path
                          + QStringLiteral(": something else has that name"));
            continue;
        }
        const bool contentChanged
            = !known || known->etag != item->etag || known->size != item->size() || !info.exists();
        if (contentChanged) {
            QSaveFile file(local);
            if (!file.open(QIODevice::WriteOnly) || file.write(item->content) != item->size()
                || !file.commit()) {
                report.append(QStringLiteral("cannot write ") + item->path + QStringLiteral(": ")
                              + file.errorString());
                continue;
            }
        }
        if (!setModificationTime(local, item->mtime))
            report.append(QStringLiteral("cannot set the time of ") + item->path);
        else if (contentChanged)
            report.append(QStringLiteral("written ") + item->path);
    }

    // Writing into a folder changes its time on disk: folders get theirs last, the deepest
    // first, and the root as well when it changed.
    const auto rootKnown = _known.find(QString());
    const ServerItem *root = _tree.find(QString());
    if (root && (rootKnown == _known.end() || rootKnown->second.mtime != root->mtime))
        timedFolders.append(root);
    for (const auto *folder : std::as_const(timedFolders))
        setModificationTime(localPath(folder->path), folder->mtime);

    remember();
    return report;
}

void FolderMirror::remember()
{
    _known.clear();
    if (const ServerItem *root = _tree.find(QString()))
        _known[QString()] = {true, root->etag, root->mtime, 0};
    for (const auto *item : _tree.descendants(QString()))
        _known[item->path] = {item->isDirectory, item->etag, item->mtime, item->size()};
}

} // namespace FakeServer
