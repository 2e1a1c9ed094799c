#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>

namespace FakeServer {

class ServerTree;
struct ServerItem;

// The file ids and ETags of what a FolderMirror keeps, in a small side file of its folder, so
// that the server restarted on the same folder gives everything that did not change the ids
// and ETags it had, as a real server does; what changed while the server was stopped (by
// size, time or inode) gets a new ETag, and so does every folder above it. Each write-back
// appends its changes as lines; the file is written whole at start, and again once the
// appended lines outgrow the tree they describe.
class MirrorIds
{
public:
    // In the folder's root; the mirror neither serves nor overwrites it.
    static constexpr char fileName[] = ".tavrel-mirror-ids";

    explicit MirrorIds(const QString &folder);

    // Reads the side file of the last run (none: nothing known). Before the tree is filled
    // from the folder, so that the tree's new numbers go on above the recorded ones.
    void load();
    quint64 lastFileId() const { return _lastFileId; }
    quint64 lastEtagNumber() const { return _lastEtagNumber; }

    // After the tree was filled from the folder: gives back the recorded ids and ETags, then
    // writes the side file for the tree as it is. False when that cannot be written.
    bool restore(ServerTree &tree);

    // What a write-back is to record, taken from the tree when the write-back is planned, so
    // that it can be recorded on another thread once the write-back is on disk.
    struct Item
    {
        QString path;
        bool isDirectory = false;
        quint64 fileId = 0;
        QByteArray etag;
    };
    struct Change
    {
        QList<Item> items; // what was written; every item of the tree when whole
        QStringList removed;
        quint64 lastFileId = 0;
        quint64 lastEtagNumber = 0;
        bool whole = false;
        bool isEmpty() const { return items.isEmpty() && removed.isEmpty(); }
    };
    // On the tree's thread: what a write-back writes (items as they are now) and removes
    // (with everything below).
    Change change(const ServerTree &tree, const QList<const ServerItem *> &changed,
                  const QStringList &removed);
    // Once the write-back is on disk, leaving out the paths it could not write. False when
    // the side file cannot be written.
    bool record(const Change &change, const QSet<QString> &notWritten = {});

    QString errorString() const { return _errorString; }

private:
    struct Entry
    {
        bool isDirectory = false;
        quint64 fileId = 0;
        QByteArray etag;
        // Files only: what the folder held when the entry was written.
        qint64 size = 0;
        qint64 mtime = 0;
        quint64 inode = 0;
    };

    void parseLine(const QByteArray &line);
    // The item as the folder holds it now; false when it is not there (or not as that type).
    bool entryOnDisk(const Item &item, Entry *entry) const;
    QByteArray lineOf(const QString &path, const Entry &entry) const;
    static QByteArray numbersLine(quint64 lastFileId, quint64 lastEtagNumber);
    static Item itemOf(const ServerItem &item);
    static QList<Item> itemsOf(const ServerTree &tree);
    // Writes the side file whole; the number of entries it holds, -1 when it cannot.
    qsizetype rewrite(const QList<Item> &items, quint64 lastFileId, quint64 lastEtagNumber);
    bool append(const QByteArray &lines);
    QString localPath(const QString &path) const;

    QString _folder;
    QString _errorString;
    std::map<QString, Entry> _entries; // of the last run, until restore()
    quint64 _lastFileId = 0;
    quint64 _lastEtagNumber = 0;
    // Open for appending from the last whole write on: a write-back costs one write.
    QFile _appendFile;
    // Lines appended since the file was written whole, and the entries it then held (kept by
    // change(), on the tree's thread).
    qsizetype _appended = 0;
    qsizetype _written = 0;
};

} // namespace FakeServer
