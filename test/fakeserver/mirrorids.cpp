/*
 * Keeps file ids and ETags stable across restarts by recording them in a text file inside the
 * mirrored folder. load() reads that file into _entries, and restore() compares the entries with
 * the disk, gives unchanged items their old ids back, renews the ETags of folders above a change
 * and writes the file anew. From then on change() copies what a modification touched out of the
 * tree, and record() writes that copy without needing the tree. Later lines override earlier ones
 * on loading, so changes must be recorded in the order they were taken.
 */
#include "mirrorids.h"

#include "roottimekeeper.h"
#include "servertree.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace FakeServer {

namespace {

const QByteArray header = "tavrel-mirror-ids 1";

// Percent-encoding turns spaces into %20, so a path stays one field of the space-separated line:
// "a b/c" becomes /a%20b/c. The added leading slash keeps the field non-empty for the root, whose
// path is empty.
QByteArray encoded(const QString &path)
{
    return '/' + QUrl::toPercentEncoding(path, "/");
}

QString decodedPath(const QByteArray &field)
{
    return field.startsWith('/') ? QUrl::fromPercentEncoding(field.mid(1)) : QString();
}

// The slash in the comparison keeps siblings apart: a/b is below a, but ab is not. An empty folder
// is the root and holds everything.
bool isBelowOrSame(const QString &path, const QString &folder)
{
    return path == folder || folder.isEmpty() || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

MirrorIds::MirrorIds(const QString &folder)
    : _folder(folder)
{ }

QString MirrorIds::localPath(const QString &path) const
{
    return path.isEmpty() ? _folder : _folder + QLatin1Char('/') + path;
}

void MirrorIds::load()
{
    _entries.clear();
    QFile file(localPath(QString::fromLatin1(fileName)));
    // A file that is missing or has another first line leaves the table empty, so restore() then
    // treats each item as new.
    if (!file.open(QIODevice::ReadOnly) || file.readLine().trimmed() != header)
        return;
    while (!file.atEnd())
        parseLine(file.readLine().trimmed());
}

void MirrorIds::parseLine(const QByteArray &line)
{
    // A line cut short by a stop in the middle of a write is left out: its item then counts
    // as changed, which is the safe side.
    const QList<QByteArray> fields = line.split(' ');
    bool ok = true;
    // One bad number makes ok false for the rest of the line, so the fields can be read in a row
    // and tested once before anything is stored.
    const auto number = [&ok](const QByteArray &field) {
        bool fieldOk = false;
        const quint64 value = field.toULongLong(&fieldOk);
        ok = ok && fieldOk;
        return value;
    };
    const QByteArray kind = fields.value(0);
    if (kind == "n" && fields.size() == 3) {
        const quint64 fileId = number(fields.at(1));
        const quint64 etag = number(fields.at(2));
        if (ok) {
            // The counters only ever rise, so an older or smaller number further down the file
            // cannot set them back.
            _lastFileId = qMax(_lastFileId, fileId);
            _lastEtagNumber = qMax(_lastEtagNumber, etag);
        }
    } else if (kind == "-" && fields.size() == 2 && fields.at(1).startsWith('/')) {
        const QString path = decodedPath(fields.at(1));
        for (auto it = _entries.lower_bound(path);
             it != _entries.end() && isBelowOrSame(it->first, path);)
            it = _entries.erase(it);
    } else if ((kind == "d" && fields.size() == 4) || (kind == "f" && fields.size() == 7)) {
        Entry entry;
        entry.isDirectory = kind == "d";
        entry.fileId = number(fields.at(1));
        entry.etag = QByteArray::fromPercentEncoding(fields.at(2));
        if (!entry.isDirectory) {
            entry.size = qint64(number(fields.at(3)));
            entry.mtime = qint64(number(fields.at(4)));
            entry.inode = number(fields.at(5));
        }
        if (ok && !entry.etag.isEmpty() && fields.last().startsWith('/')) {
            // The file is a journal, so a path may occur several times; the last line read for it
            // wins.
            _entries.insert_or_assign(decodedPath(fields.last()), entry);
            _lastFileId = qMax(_lastFileId, entry.fileId);
            bool isNumber = false;
            // An ETag that reads as a hexadecimal number also raises the counter: 1f counts as 31.
            // Other ETags are kept but leave the counter alone.
            const quint64 etagNumber = entry.etag.toULongLong(&isNumber, 16);
            if (isNumber)
                _lastEtagNumber = qMax(_lastEtagNumber, etagNumber);
        }
    }
}

// Combines the id and ETag of the item with the size, modification time and inode found on disk.
// lstat does not follow links, so a symbolic link in place of an expected file or folder gives
// false, as does a missing one. For folders only the kind is checked, and the file fields keep
// their defaults.
bool MirrorIds::entryOnDisk(const Item &item, Entry *entry) const
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(localPath(item.path)).constData(), &status) != 0)
        return false;
    if (item.isDirectory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return false;
    entry->isDirectory = item.isDirectory;
    entry->fileId = item.fileId;
    entry->etag = item.etag;
    if (!item.isDirectory) {
        entry->size = qint64(status.st_size);
        entry->mtime = qint64(status.st_mtim.tv_sec);
        entry->inode = quint64(status.st_ino);
    }
    return true;
}

bool MirrorIds::restore(ServerTree &tree)
{
    QSet<QString> renewed; // folders above something that changed
    // Collects the folders above a path, up to the root: a/b/c adds a/b, a and the empty path. The
    // walk can stop at a folder already in the set, because its parents were added along with it.
    const auto renewAbove = [&renewed](const QString &path) {
        QString folder = path;
        while (!folder.isEmpty()) {
            folder = ServerTree::parentPath(folder);
            if (renewed.contains(folder))
                break;
            renewed.insert(folder);
        }
    };

    QList<const ServerItem *> items{tree.find(QString())};
    items.append(tree.descendants(QString()));
    for (const ServerItem *item : std::as_const(items)) {
        const auto known = _entries.find(item->path);
        Entry now;
        const bool sameKind = known != _entries.end()
            && known->second.isDirectory == item->isDirectory && entryOnDisk(itemOf(*item), &now);
        // A folder needs only to be a folder still, since changes inside it are found through its
        // items. A file must agree in size, time and inode; the inode catches a replacement that
        // has the same size and the same second.
        if (sameKind
            && (item->isDirectory
                || (now.size == known->second.size && now.mtime == known->second.mtime
                    && now.inode == known->second.inode))) {
            tree.restoreIds(item->path, known->second.fileId, known->second.etag);
        } else {
            // The same file with other contents keeps its id; anything else is new.
            if (sameKind)
                tree.restoreIds(item->path, known->second.fileId, item->etag);
            renewAbove(item->path);
        }
        // Entries are taken out as their items are met, so what is left after the loop belongs to
        // paths that have vanished.
        if (known != _entries.end())
            _entries.erase(known);
    }
    // What the folder no longer holds.
    for (const auto &[path, entry] : _entries)
        renewAbove(path);
    _entries.clear();
    // Renewing waits until the loop is over, because restoreIds() on a folder would otherwise put
    // the remembered ETag back over the new one. The set makes sure that a folder with several
    // changes is renewed once.
    for (const QString &folder : std::as_const(renewed))
        tree.renewEtag(folder);
    const qsizetype written = rewrite(itemsOf(tree), tree.lastFileId(), tree.lastEtagNumber());
    if (written < 0)
        return false;
    _written = written;
    _appended = 0;
    return true;
}

MirrorIds::Item MirrorIds::itemOf(const ServerItem &item)
{
    return {item.path, item.isDirectory, item.fileId, item.etag};
}

QList<MirrorIds::Item> MirrorIds::itemsOf(const ServerTree &tree)
{
    QList<const ServerItem *> all{tree.find(QString())};
    all.append(tree.descendants(QString()));
    QList<Item> items;
    items.reserve(all.size());
    for (const ServerItem *item : std::as_const(all))
        items.append(itemOf(*item));
    return items;
}

// The ETag is encoded for the same reason as the path: a space in it would change the number of
// fields, and parseLine() goes by that number.
QByteArray MirrorIds::lineOf(const QString &path, const Entry &entry) const
{
    const QByteArray etag = entry.etag.toPercentEncoding();
    if (entry.isDirectory)
        return "d " + QByteArray::number(entry.fileId) + ' ' + etag + ' ' + encoded(path) + '\n';
    return "f " + QByteArray::number(entry.fileId) + ' ' + etag + ' '
        + QByteArray::number(entry.size) + ' ' + QByteArray::number(entry.mtime) + ' '
        + QByteArray::number(entry.inode) + ' ' + encoded(path) + '\n';
}

QByteArray MirrorIds::numbersLine(quint64 lastFileId, quint64 lastEtagNumber)
{
    return "n " + QByteArray::number(lastFileId) + ' ' + QByteArray::number(lastEtagNumber) + '\n';
}

// Returns the number of items written, or -1 on failure. Items that are not on disk with the
// expected kind are left out.
qsizetype MirrorIds::rewrite(const QList<Item> &items, quint64 lastFileId, quint64 lastEtagNumber)
{
    QByteArray content = header + '\n' + numbersLine(lastFileId, lastEtagNumber);
    qsizetype written = 0;
    for (const Item &item : items) {
        Entry entry;
        if (entryOnDisk(item, &entry)) {
            content += lineOf(item.path, entry);
            ++written;
        }
    }

    // QSaveFile puts a new file in place of the old one, so an append handle left open would go on
    // writing to the replaced file. append() opens the new one by name when it is next needed.
    _appendFile.close();
    const RootTimeKeeper keeper(_folder);
    QSaveFile file(localPath(QString::fromLatin1(fileName)));
    // Nothing is synced to the device, as for the files the mirror writes.
    file.setDirectWriteFallback(false);
    // The old file is replaced only by a successful commit(), so a failure up to there leaves the
    // earlier record in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()
        || !file.commit()) {
        _errorString = file.errorString();
        return -1;
    }
    return written;
}

bool MirrorIds::append(const QByteArray &lines)
{
    if (!_appendFile.isOpen()) {
        _appendFile.setFileName(localPath(QString::fromLatin1(fileName)));
        if (!_appendFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
            _errorString = _appendFile.errorString();
            return false;
        }
    }
    // Flushed at once: a server that is killed has every answered change on disk.
    if (_appendFile.write(lines) != lines.size() || !_appendFile.flush()) {
        _errorString = _appendFile.errorString();
        // Closing makes the next call open the file afresh instead of going on with a handle that
        // failed.
        _appendFile.close();
        return false;
    }
    return true;
}

MirrorIds::Change MirrorIds::change(const ServerTree &tree,
                                    const QList<const ServerItem *> &changed,
                                    const QStringList &removed)
{
    Change change;
    if (changed.isEmpty() && removed.isEmpty())
        return change;
    change.removed = removed;
    change.lastFileId = tree.lastFileId();
    change.lastEtagNumber = tree.lastEtagNumber();
    // Counts the lines to be appended, plus one for the numbers line. With 1000 items written by
    // the last rewrite, the limit is 4096 + 2000, so the whole file is rewritten once the count
    // reaches 6097.
    _appended += changed.size() + removed.size() + 1;
    // Appending costs what changed; a whole rewrite now and then keeps the file near the
    // size of the tree.
    if (_appended > 4096 + 2 * _written) {
        change.whole = true;
        change.items = itemsOf(tree);
        _written = change.items.size();
        _appended = 0;
        return change;
    }
    change.items.reserve(changed.size());
    for (const ServerItem *item : changed)
        change.items.append(itemOf(*item));
    return change;
}

bool MirrorIds::record(const Change &change, const QSet<QString> &notWritten)
{
    if (change.isEmpty())
        return true;
    if (change.whole)
        return rewrite(change.items, change.lastFileId, change.lastEtagNumber) >= 0;
    // Removals go before the items: a path that was removed and created again in one change would
    // otherwise lose its new entry when the file is loaded.
    QByteArray lines;
    for (const QString &path : change.removed)
        lines += "- " + encoded(path) + '\n';
    for (const Item &item : change.items) {
        // An item that was not written, or is not on disk as expected, gets no line, so its
        // present state is not recorded as known.
        Entry entry;
        if (!notWritten.contains(item.path) && entryOnDisk(item, &entry))
            lines += lineOf(item.path, entry);
    }
    lines += numbersLine(change.lastFileId, change.lastEtagNumber);
    return append(lines);
}

} // namespace FakeServer
