/*
 * Keeps a user's files and folders in one sorted map from normalized path to item, with the root
 * under the empty path. Changes to the contents of the tree go through a few private steps:
 * createItem hands out numbers, and touch renews the ETag of an item and of all folders above it,
 * so that a change deep down shows at the root. Listings use the sort order, in which everything
 * below a folder shares a prefix. A tree can be filled from a local folder and later compared with
 * one. Since the map does not move its items, a pointer or reference to one holds until that item
 * is removed.
 */
#include "servertree.h"

#include "apppasswordrecord.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace FakeServer {

namespace {

// The slash keeps "ab" from counting as below "a". For the root, every path except its own empty
// one is below.
bool isBelow(const QString &path, const QString &folder)
{
    return folder.isEmpty() ? !path.isEmpty() : path.startsWith(folder + QLatin1Char('/'));
}

// Matching ".db" anywhere after the prefix also catches companion files, such as ".sync_1.db-wal".
bool isJournalName(const QString &name)
{
    return (name.startsWith(QLatin1String(".sync_")) && name.contains(QLatin1String(".db")))
        || name.startsWith(QLatin1String(".tarvo_journal.db"));
}

} // namespace

ServerTree::ServerTree(const QByteArray &instanceId)
    : _instanceId(instanceId)
{
    // The root is created directly because ensureFolder and touch rely on its being there when
    // they climb up.
    createItem(QString(), true, -1);
}

// Zero is a real time, 1970, and is kept; only negative values mean "none given". The fixed time
// then goes before the clock, which lets a tree have repeatable times.
qint64 ServerTree::timeOrNow(qint64 mtime) const
{
    if (mtime >= 0)
        return mtime;
    return _fixedTime >= 0 ? _fixedTime : QDateTime::currentSecsSinceEpoch();
}

// Strips slashes at both ends only: "//a/b/" becomes "a/b" and "/" becomes the root's empty path,
// while a double slash inside stays.
QString ServerTree::normalizedPath(const QString &path)
{
    QString result = path;
    while (result.startsWith(QLatin1Char('/')))
        result.remove(0, 1);
    while (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

// "a/b" gives "a", and "a" gives the root. The root is its own parent, so whoever climbs with this
// has to stop there.
QString ServerTree::parentPath(const QString &path)
{
    const auto slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// A counter in hexadecimal, padded to 13 characters: number 26 gives "000000000001a". Counting up
// is what keeps a new ETag from repeating an earlier one of this counter.
QByteArray ServerTree::newEtag()
{
    return QByteArray::number(++_lastEtag, 16).rightJustified(13, '0');
}

// Pads to at least eight digits, so 42 becomes "00000042" followed by the instance id; a longer
// number is not cut.
QByteArray ServerTree::longId(quint64 fileId) const
{
    return QByteArray::number(fileId).rightJustified(8, '0') + _instanceId;
}

// Counters only ever go up here. Needed alongside restoreIds, which sets numbers without moving
// the counters, so that later items do not receive a number already in use.
void ServerTree::continueNumbersAfter(quint64 fileId, quint64 etagNumber)
{
    _lastFileId = qMax(_lastFileId, fileId);
    _lastEtag = qMax(_lastEtag, etagNumber);
}

// Sets the values as given and leaves the folders above alone, so their restored ETags survive in
// whatever order items are restored.
bool ServerTree::restoreIds(const QString &path, quint64 fileId, const QByteArray &etag)
{
    auto *item = find(path);
    if (!item)
        return false;
    item->fileId = fileId;
    item->id = longId(fileId);
    item->etag = etag;
    return true;
}

// Unlike touch, this changes neither the time nor any folder above.
bool ServerTree::renewEtag(const QString &path)
{
    auto *item = find(path);
    if (!item)
        return false;
    item->etag = newEtag();
    return true;
}

ServerItem *ServerTree::find(const QString &path)
{
    const auto it = _items.find(normalizedPath(path));
    return it == _items.end() ? nullptr : &it->second;
}

const ServerItem *ServerTree::find(const QString &path) const
{
    const auto it = _items.find(normalizedPath(path));
    return it == _items.end() ? nullptr : &it->second;
}

// Walks the keys from the prefix on and stops at the first that lacks it. For "a" the prefix is
// "a/", which leaves out "a" itself and a sibling such as "a b"; for the root it is empty, so the
// root's own key has to be skipped.
template<typename Function>
void ServerTree::forEachBelow(const QString &folder, Function function) const
{
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    for (auto it = _items.lower_bound(prefix); it != _items.end(); ++it) {
        if (!it->first.startsWith(prefix))
            break;
        if (it->first.isEmpty())
            continue;
        function(it->second);
    }
}

QList<const ServerItem *> ServerTree::children(const QString &folder) const
{
    const QString base = normalizedPath(folder);
    const QString prefix = base.isEmpty() ? QString() : base + QLatin1Char('/');
    QList<const ServerItem *> result;
    auto it = _items.lower_bound(prefix);
    while (it != _items.end() && it->first.startsWith(prefix)) {
        const QString &path = it->first;
        if (path.size() == prefix.size()) { // the root, listed under ""
            ++it;
            continue;
        }
        const auto slash = path.indexOf(QLatin1Char('/'), prefix.size());
        if (slash < 0) {
            result.append(&it->second);
            ++it;
            continue;
        }
        // Below a child: everything under "child/" sorts before "child0" ('0' follows '/'),
        // so the whole subtree is skipped in one step and a listing costs what it lists.
        it = _items.lower_bound(path.left(slash) + QChar(u'/' + 1));
    }
    return result;
}

QStringList ServerTree::childNames(const QString &folder) const
{
    QStringList names;
    for (const auto *item : children(folder))
        names.append(item->name());
    return names;
}

QList<const ServerItem *> ServerTree::descendants(const QString &folder) const
{
    // Depth first from the sorted map would put "a b" between "a" and "a/x"; walk the
    // folders instead, so each folder comes right before its contents.
    QList<const ServerItem *> result;
    for (const auto *child : children(folder)) {
        result.append(child);
        if (child->isDirectory)
            result.append(descendants(child->path));
    }
    return result;
}

QStringList ServerTree::paths() const
{
    QStringList result;
    for (const auto &entry : _items) {
        if (!entry.first.isEmpty())
            result.append(entry.first);
    }
    return result;
}

// Adds up files only, including bytes that were counted but not kept. A missing path gives 0, the
// same as an empty folder.
qint64 ServerTree::totalSize(const QString &path) const
{
    const auto *item = find(path);
    if (!item)
        return 0;
    if (!item->isDirectory)
        return item->size();
    qint64 total = 0;
    forEachBelow(item->path, [&](const ServerItem &below) {
        if (!below.isDirectory)
            total += below.size();
    });
    return total;
}

// The path must be normalized already, as it becomes the key unchanged. An item already there is
// replaced, and parents are neither created nor touched: that is left to the callers.
ServerItem &ServerTree::createItem(const QString &path, bool isDirectory, qint64 mtime)
{
    ServerItem item;
    item.path = path;
    item.isDirectory = isDirectory;
    item.fileId = ++_lastFileId;
    item.id = longId(item.fileId);
    item.etag = newEtag();
    item.mtime = timeOrNow(mtime);
    item.permissions
        = QLatin1String(isDirectory ? defaultFolderPermissions : defaultFilePermissions);
    return _items.insert_or_assign(path, std::move(item)).first->second;
}

// An existing folder comes back unchanged, without taking the given time. A file in the way is
// removed, and missing parents are made first, from the top down: for "a/b/c" in an empty tree
// that is "a", "a/b", then "a/b/c".
ServerItem &ServerTree::ensureFolder(const QString &path, qint64 mtime)
{
    if (auto *existing = find(path)) {
        if (existing->isDirectory)
            return *existing;
        remove(path);
    }
    if (!path.isEmpty())
        ensureFolder(parentPath(path), -1);
    auto &folder = createItem(path, true, mtime);
    touch(parentPath(path));
    return folder;
}

ServerItem &ServerTree::mkdir(const QString &path, qint64 mtime)
{
    return ensureFolder(normalizedPath(path), mtime);
}

ServerItem &ServerTree::insertFile(const QString &path, const QByteArray &content, qint64 mtime)
{
    const QString normalized = normalizedPath(path);
    if (auto *existing = find(normalized)) {
        // Overwriting keeps the item, and with it the file id, permissions and tags; only a folder
        // in the way is removed with all it holds and replaced by a new item.
        if (!existing->isDirectory) {
            setContent(normalized, content, mtime);
            return *existing;
        }
        remove(normalized);
    }
    ensureFolder(parentPath(normalized), -1);
    auto &file = createItem(normalized, false, mtime);
    file.content = content;
    touch(parentPath(normalized));
    return file;
}

ServerItem &ServerTree::insertFile(const QString &path, qint64 size, char fill, qint64 mtime)
{
    return insertFile(path, QByteArray(size, fill), mtime);
}

bool ServerTree::setContent(const QString &path, const QByteArray &content, qint64 mtime)
{
    auto *item = find(path);
    if (!item || item->isDirectory)
        return false;
    item->content = content;
    // The discarded bytes and the checksums belonged to the old content and would give a wrong
    // size and wrong sums for the new one.
    item->discardedSize = 0;
    item->checksums.clear();
    touch(item->path, mtime);
    return true;
}

bool ServerTree::setModificationTime(const QString &path, qint64 mtime)
{
    auto *item = find(path);
    if (!item)
        return false;
    touch(item->path, mtime);
    return true;
}

// Climbs to the root, renewing an ETag at each level: touching "a/b" renews "a/b", "a" and the
// root. The given time is for the first item only and is not passed on to the folders.
void ServerTree::touch(const QString &path, qint64 mtime)
{
    auto *item = find(path);
    if (!item)
        return;
    item->etag = newEtag();
    item->mtime = timeOrNow(mtime);
    if (!item->path.isEmpty())
        touch(parentPath(item->path));
}

bool ServerTree::remove(const QString &path)
{
    // A copy of its own, so the loop still has the path when the caller passed in that of an item
    // being erased.
    const QString normalized = normalizedPath(path);
    if (normalized.isEmpty() || !exists(normalized))
        return false;
    // Goes through the whole map because an item and its contents need not be neighbours: "a b"
    // sorts between "a" and "a/x".
    for (auto it = _items.begin(); it != _items.end();) {
        if (it->first == normalized || isBelow(it->first, normalized))
            it = _items.erase(it);
        else
            ++it;
    }
    touch(parentPath(normalized));
    return true;
}

bool ServerTree::move(const QString &from, const QString &to)
{
    const QString source = normalizedPath(from);
    const QString target = normalizedPath(to);
    const auto *targetParent = find(parentPath(target));
    // Refused before anything changes: moving the root or onto it, a missing source, a move onto
    // itself or into its own subtree, and a target whose parent is not an existing folder. Parents
    // are not created here, unlike in insertFile.
    if (source.isEmpty() || target.isEmpty() || !exists(source) || source == target
        || isBelow(target, source) || !targetParent || !targetParent->isDirectory)
        return false;
    if (exists(target))
        remove(target);

    // A key cannot be changed in place, so items are collected under their new paths first;
    // inserting them during the loop could make it meet them again.
    std::map<QString, ServerItem> moved;
    for (auto it = _items.begin(); it != _items.end();) {
        if (it->first == source || isBelow(it->first, source)) {
            ServerItem item = std::move(it->second);
            // Swaps the front of the path: from "a" to "b/c", "a/x" keeps "/x" and becomes
            // "b/c/x". File id and ETag go along unchanged, which lets a client recognise the
            // move.
            item.path = target + item.path.mid(source.size());
            moved.insert_or_assign(item.path, std::move(item));
            it = _items.erase(it);
        } else {
            ++it;
        }
    }
    _items.merge(moved);
    touch(parentPath(source));
    touch(parentPath(target));
    return true;
}

bool ServerTree::copy(const QString &from, const QString &to)
{
    const QString source = normalizedPath(from);
    const QString target = normalizedPath(to);
    const auto *original = find(source);
    const auto *targetParent = find(parentPath(target));
    if (source.isEmpty() || target.isEmpty() || !original || source == target
        || isBelow(target, source) || !targetParent || !targetParent->isDirectory)
        return false;
    if (exists(target))
        remove(target);

    // Copied by value, the original first and each folder before its contents.
    QList<ServerItem> copies{*original};
    for (const auto *below : descendants(source))
        copies.append(*below);
    for (auto &copy : copies) {
        const QString path = target + copy.path.mid(source.size());
        // Creates an item just to draw a new file id and ETag, which the copy then takes over
        // before replacing it. Content, time, permissions and tags stay those of the original; a
        // lock does not carry over.
        const auto &fresh = createItem(path, copy.isDirectory, copy.mtime);
        copy.path = path;
        copy.fileId = fresh.fileId;
        copy.id = fresh.id;
        copy.etag = fresh.etag;
        copy.lock = {};
        _items.insert_or_assign(path, copy);
    }
    touch(parentPath(target));
    return true;
}

// An unreadable file makes the result false but does not stop the import, so false can also mean a
// partly filled tree. The ignore function gets paths relative to the local folder, without the
// target folder in front.
bool ServerTree::importLocalFolder(const QString &localFolder, const QString &below,
                                   const std::function<bool(const QString &)> &ignore)
{
    const QDir root(localFolder);
    if (!root.exists())
        return false;
    const QString base = normalizedPath(below);
    ensureFolder(base, -1);
    // What came in below a folder touched it: the folders take their times on disk again at
    // the end, as they stand there.
    QList<std::pair<QString, qint64>> folderTimes{
        {base, QFileInfo(localFolder).lastModified().toSecsSinceEpoch()}};
    QDirIterator it(localFolder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    bool ok = true;
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Links are left out, and the iterator does not enter linked folders, so nothing from
        // outside the folder comes in and no loop can arise.
        if (info.isSymLink())
            continue;
        if (isJournalName(info.fileName()))
            continue;
        const QString relative = root.relativeFilePath(info.filePath());
        if (ignore && ignore(relative))
            continue;
        const QString path = base.isEmpty() ? relative : base + QLatin1Char('/') + relative;
        const qint64 mtime = info.lastModified().toSecsSinceEpoch();
        if (info.isDir()) {
            mkdir(path, mtime);
            folderTimes.append({path, mtime});
        } else {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) {
                ok = false;
                continue;
            }
            insertFile(path, file.readAll(), mtime);
        }
    }
    // The time is set directly, since touch would go on to the folders above and overwrite times
    // that were just put back.
    for (const auto &[path, mtime] : std::as_const(folderTimes)) {
        if (auto *folder = find(path))
            folder->mtime = mtime;
    }
    return ok;
}

// Compares in two passes, tree against disk and then disk against tree, and returns a line per
// difference; an empty list means none was found. Presence, kind and file content count, while
// times, ids and permissions do not.
QStringList ServerTree::differencesTo(const QString &localFolder,
                                      const std::function<bool(const QString &)> &ignore) const
{
    QStringList ignoredFolders;
    // Answers for everything inside a folder already noted as ignored. That works because both
    // maps are sorted and "a" comes before "a/x", so a folder is noted before its contents are
    // asked about.
    auto skipped = [&](const QString &path) {
        for (const auto &folder : ignoredFolders) {
            if (isBelow(path, folder))
                return true;
        }
        // The test server's own records of a folder it mirrors are no file of the user's.
        return isJournalName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1))
            || isServerRecordPath(path) || (ignore && ignore(path));
    };

    struct LocalEntry
    {
        bool isDirectory;
        QString filePath;
    };
    QMap<QString, LocalEntry> local;
    const QDir root(localFolder);
    QDirIterator it(localFolder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink())
            continue;
        const QString relative = root.relativeFilePath(info.filePath());
        local.insert(relative, {info.isDir(), info.filePath()});
    }

    QStringList differences;
    for (const auto &entry : _items) {
        const ServerItem &item = entry.second;
        if (item.path.isEmpty() || skipped(item.path)) {
            if (item.isDirectory && !item.path.isEmpty())
                ignoredFolders.append(item.path);
            continue;
        }
        const auto localEntry = local.constFind(item.path);
        // The kind is compared before the content, so a path that is a file on one side and a
        // folder on the other gives one line and is never opened.
        if (localEntry == local.constEnd()) {
            differences.append(QStringLiteral("only on the server: ") + item.path);
        } else if (localEntry->isDirectory != item.isDirectory) {
            differences.append(QStringLiteral("file on one side, folder on the other: ")
                               + item.path);
        } else if (!item.isDirectory) {
            QFile file(localEntry->filePath);
            const QByteArray content
                = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (content != item.content) {
                differences.append(
                    QStringLiteral("different content: %1 (server %2 bytes, local %3 bytes)")
                        .arg(item.path)
                        .arg(item.content.size())
                        .arg(content.size()));
            }
        }
    }
    // The second pass notes the ignored folders found on disk, which may include some the tree
    // does not have.
    ignoredFolders.clear();
    for (auto entry = local.constBegin(); entry != local.constEnd(); ++entry) {
        if (skipped(entry.key())) {
            if (entry->isDirectory)
                ignoredFolders.append(entry.key());
            continue;
        }
        // Paths on both sides were compared in the first pass, so only those missing from the tree
        // are reported here.
        if (!_items.count(entry.key()))
            differences.append(QStringLiteral("only locally: ") + entry.key());
    }
    return differences;
}

} // namespace FakeServer
