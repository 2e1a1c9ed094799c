#include "foldermirror.h"

#include "servertree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// Writes the file under a temporary name beside it and renames it into place, so that the
// folder never shows half a file. Nothing is synced to the device: the folder is there to be
// looked at, and a sync per file made each upload to the server wait for the disk (about a
// millisecond a file here, seconds for a folder of small files). Empty when it worked.
QString writeWhole(const QString &path, const QByteArray &content, qint64 size)
{
    if (content.size() != size)
        return QStringLiteral("the server did not keep the content");
    QTemporaryFile file(QFileInfo(path).path() + QStringLiteral("/.tavrel-mirror-XXXXXX"));
    if (!file.open())
        return file.errorString();
    if (file.write(content) != size || !file.flush())
        return file.errorString();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(path).constData())
        != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    file.setAutoRemove(false);
    return {};
}

} // namespace

FolderMirror::FolderMirror(ServerTree &tree, const QString &folder)
    : _tree(tree)
    , _folder(QDir(folder).absolutePath())
    , _ids(_folder)
{ }

bool FolderMirror::load()
{
    if (!QDir().mkpath(_folder))
        return false;
    _ids.load();
    _tree.continueNumbersAfter(_ids.lastFileId(), _ids.lastEtagNumber());
    // The side file, and what a write of it left behind when the server was stopped.
    const auto isIdsFile = [](const QString &relative) {
        return relative.startsWith(QLatin1String(MirrorIds::fileName));
    };
    if (!_tree.importLocalFolder(_folder, {}, isIdsFile))
        return false;
    if (!_ids.restore(_tree))
        std::fprintf(stderr, "cannot record ids in %s: %s\n", qPrintable(_folder),
                     qPrintable(_ids.errorString()));
    const ServerItem *root = _tree.find(QString());
    _known.clear();
    remember(*root);
    _root = knownOf(*root);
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
    if (path.startsWith(QLatin1String(MirrorIds::fileName)))
        return QStringLiteral("the server keeps its own records under that name");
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

QString FolderMirror::childPath(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

FolderMirror::Known FolderMirror::knownOf(const ServerItem &item)
{
    return {item.isDirectory, item.etag, item.mtime, item.size()};
}

QStringList FolderMirror::writeBack()
{
    QStringList report;
    const ServerItem *root = _tree.find(QString());
    if (!root || (root->etag == _root.etag && root->mtime == _root.mtime))
        return report;

    QList<const ServerItem *> timedFolders;
    _written = {root};
    _removed.clear();
    writeFolder(*root, report, timedFolders);

    // Writing into a folder changes its time on disk: folders get theirs last, the deepest
    // first, the root as well when it changed.
    if (root->mtime != _root.mtime)
        timedFolders.append(root);
    for (const auto *folder : std::as_const(timedFolders))
        setModificationTime(localPath(folder->path), folder->mtime);
    _root = knownOf(*root);
    if (!_ids.record(_tree, _written, _removed))
        report.append(QStringLiteral("cannot record ids: ") + _ids.errorString());
    _written.clear();
    _removed.clear();
    return report;
}

void FolderMirror::writeFolder(const ServerItem &folder, QStringList &report,
                               QList<const ServerItem *> &timedFolders)
{
    KnownChildren &known = _known[folder.path];
    std::map<QString, const ServerItem *> current;
    for (const auto *item : _tree.children(folder.path))
        current.emplace(item->name(), item);

    for (auto knownIt = known.begin(); knownIt != known.end();) {
        const auto currentIt = current.find(knownIt->first);
        if (currentIt != current.end()
            && currentIt->second->isDirectory == knownIt->second.isDirectory) {
            ++knownIt;
            continue;
        }
        const QString path = childPath(folder.path, knownIt->first);
        if (knownIt->second.isDirectory)
            forget(path);
        knownIt = known.erase(knownIt);
        _removed.append(path);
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
    }

    for (const auto &[name, item] : current) {
        const auto knownIt = known.find(name);
        const bool isNew = knownIt == known.end();
        const Known before = isNew ? Known() : knownIt->second;
        if (!isNew && before.etag == item->etag && before.size == item->size()
            && before.mtime == item->mtime)
            continue;
        known[name] = knownOf(*item);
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
            _written.append(item);
            writeFolder(*item, report, timedFolders);
            timedFolders.append(item);
            continue;
        }

        if (info.exists() && !info.isFile()) {
            report.append(QStringLiteral("refused ") + item->path
                          + QStringLiteral(": something else has that name"));
            continue;
        }
        const bool contentChanged
            = isNew || before.etag != item->etag || before.size != item->size() || !info.exists();
        if (contentChanged) {
            if (const QString error = writeWhole(local, item->content, item->size());
                !error.isEmpty()) {
                report.append(QStringLiteral("cannot write ") + item->path + QStringLiteral(": ")
                              + error);
                continue;
            }
        }
        if (!setModificationTime(local, item->mtime))
            report.append(QStringLiteral("cannot set the time of ") + item->path);
        else if (contentChanged)
            report.append(QStringLiteral("written ") + item->path);
        _written.append(item);
    }
}

void FolderMirror::remember(const ServerItem &folder)
{
    KnownChildren &known = _known[folder.path];
    known.clear();
    for (const auto *item : _tree.children(folder.path)) {
        known[item->name()] = knownOf(*item);
        if (item->isDirectory)
            remember(*item);
    }
}

void FolderMirror::forget(const QString &folder)
{
    const QString below = folder + QLatin1Char('/');
    _known.erase(folder);
    for (auto it = _known.lower_bound(below); it != _known.end() && it->first.startsWith(below);)
        it = _known.erase(it);
}

} // namespace FakeServer
